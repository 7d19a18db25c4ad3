# QProcess starts its children in a way ThreadSanitizer takes for a fork
# without exec; threads made after that are fine here.
if(ZAVMO_SANITIZE MATCHES "thread")
  list(APPEND TEST_ENV "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0")
endif()
