# The 60-second detection limit runs twenty times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.05")
set(TEST_TIMEOUT 300)
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/WizardKit.h ${CMAKE_CURRENT_SOURCE_DIR}/DetectFixture.h)
