# The machine runs a hundred times faster: the start-pending polls and the
# 60-second limit of the service-start mode take milliseconds.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.01")
# QProcess starts its children in a way ThreadSanitizer takes for a fork
# without exec; threads made after that are fine here.
if(ZAVMO_SANITIZE MATCHES "thread")
  list(APPEND TEST_ENV "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0")
endif()
