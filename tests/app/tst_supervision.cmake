include(${CMAKE_CURRENT_SOURCE_DIR}/core_data/core_data.cmake)
# 30 s of grace in 0.9 s, a link minute in 1.8 s.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.03")
add_dependencies(${TEST_TARGET} ping)
