# The program's windows are real ones on a private X server.
set(TEST_GUI ON)
add_dependencies(${TEST_TARGET} zavmo standin-ctl)

zavmo_use_wlanapi_variants(${TEST_TARGET})
