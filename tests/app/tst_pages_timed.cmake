include(${CMAKE_CURRENT_SOURCE_DIR}/pages_data/pages_data.cmake)
