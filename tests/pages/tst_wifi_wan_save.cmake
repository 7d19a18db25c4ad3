# The save pages' 5- and 20-second delays, the restart and the
# reconnection's retries run twenty times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.05")
set(TEST_TIMEOUT 600)
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/WizardKit.h ${CMAKE_CURRENT_SOURCE_DIR}/DetectFixture.h)
