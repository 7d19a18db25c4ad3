# The executables under test are run as processes.
add_dependencies(${TEST_TARGET} zavmo-routersim zavmo-httpsim)
# The simulators' threads are running when the test starts curl and the tools.
if(ZAVMO_SANITIZE MATCHES "thread")
  list(APPEND TEST_ENV "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0")
endif()
