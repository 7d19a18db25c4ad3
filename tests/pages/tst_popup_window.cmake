# A real window under a private X server: the keyboard focus only exists
# in an active window.
set(TEST_GUI ON)
target_link_libraries(${TEST_TARGET} PRIVATE zavmo_router zavmo_platform Qt6::UiTools)
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/StartPagesKit.h)
