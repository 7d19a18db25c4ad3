# Instances are real processes with real windows on a private X server.
set(TEST_GUI ON)
