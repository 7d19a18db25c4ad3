# Real program windows on a private X server.
set(TEST_GUI ON)
add_dependencies(${TEST_TARGET} zavmo standin-ctl)
