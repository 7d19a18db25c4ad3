include(${CMAKE_CURRENT_SOURCE_DIR}/core_data/core_data.cmake)
