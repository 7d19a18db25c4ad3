# The WLAN service guide page starts the service as the wizard does.
target_link_libraries(${TEST_TARGET} PRIVATE zavmo_pages)
set(TEST_GUI ON)
