# The WLAN connection waits run twenty times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.05")
target_link_libraries(${TEST_TARGET} PRIVATE zavmo_router zavmo_platform)
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/StartPagesKit.h)
