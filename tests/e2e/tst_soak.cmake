# A long run of the program in a real window on a private X server, with
# both simulators as processes.
set(TEST_GUI ON)
set(TEST_TIMEOUT 280)
add_dependencies(${TEST_TARGET} zavmo standin-ctl ping zavmo-routersim zavmo-httpsim)
