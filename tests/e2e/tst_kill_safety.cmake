# The program runs in a real window on a private X server and is killed
# again and again, as are the stand-in's own writers; the set-up's writes
# need the router simulator.
set(TEST_GUI ON)
set(TEST_TIMEOUT 280)
add_dependencies(${TEST_TARGET} zavmo standin-ctl zavmo-routersim)
