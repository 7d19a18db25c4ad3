# The forms and animations of the page framework tests, under ":/ui" and
# ":/images" beside the program's own, and the shared fixture.
file(GLOB _pages_data CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/ui/*.ui ${CMAKE_CURRENT_LIST_DIR}/images/*)
qt_add_resources(${TEST_TARGET} ${TEST_TARGET}_data PREFIX "/" BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${_pages_data})
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../PagesFixture.h)
