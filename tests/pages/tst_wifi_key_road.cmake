# The discovery's passes, the reconnection's retries and the WLAN connection
# waits run twenty times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.05")
set(TEST_TIMEOUT 600)
include(${CMAKE_CURRENT_SOURCE_DIR}/detect_stubs.cmake)
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/WizardKit.h)
