# The set-up is walked in a real window on a private X server, with the
# program and both simulators as child processes.
set(TEST_GUI ON)
set(TEST_TIMEOUT 280)
add_dependencies(${TEST_TARGET} zavmo standin-ctl ping zavmo-routersim zavmo-httpsim)
