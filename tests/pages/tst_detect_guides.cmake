include(${CMAKE_CURRENT_SOURCE_DIR}/detect_stubs.cmake)
