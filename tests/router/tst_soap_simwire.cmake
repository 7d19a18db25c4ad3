# The executables under test are run as processes.
add_dependencies(${TEST_TARGET} zavmo-routersim zavmo-httpsim)
