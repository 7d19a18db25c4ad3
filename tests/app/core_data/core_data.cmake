# The test forms of the tray, supervision, traffic and update tests under
# ":/ui" beside the program's own, and the shared fixture.
file(GLOB _core_data CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ui/*.ui)
qt_add_resources(${TEST_TARGET} ${TEST_TARGET}_core_data PREFIX "/" BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${_core_data})
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../CoreFixture.h)
