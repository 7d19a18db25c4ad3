target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MainFrameKit.h)
# The router's commit limit and the PC's reconnection run ten times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.1")
set(TEST_TIMEOUT 240)
