# Power broadcasts travel to a real top-level window of the test process.
set(TEST_GUI ON)
