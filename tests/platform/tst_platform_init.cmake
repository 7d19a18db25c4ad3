zavmo_use_wlanapi_variants(${TEST_TARGET})
list(APPEND TEST_ENV "ZAVMO_WLAN_VARIANTS=${CMAKE_BINARY_DIR}/bin/variants")

# Icon resources of the test executable itself (":/images/icon7.png", ":/images/icon8.png").
qt_add_resources(${TEST_TARGET} platform_init_icons PREFIX "/" FILES images/icon7.png images/icon8.png)
