# Roads walked in a real window on a private X server by tools/road.py, with
# the program, both simulators and the desk helper as child processes.
set(TEST_GUI ON)
set(TEST_TIMEOUT 900)
add_dependencies(${TEST_TARGET} zavmo standin-ctl ping zavmo-routersim zavmo-httpsim zavmo-e2e-desk)
