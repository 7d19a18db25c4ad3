include(${CMAKE_CURRENT_SOURCE_DIR}/core_data/core_data.cmake)
# The manifest's 30 s in 1.5 s, the installer's 60 s of silence in 3 s.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.05")
