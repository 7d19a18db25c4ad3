include(${CMAKE_CURRENT_SOURCE_DIR}/core_data/core_data.cmake)
set(TEST_GUI ON)
# A second start of the program, and the help document beside it.
add_dependencies(${TEST_TARGET} zavmo zavmo_help)
