# WLAN libraries that each lack one of the twelve functions, every one in a
# folder of its own (bin/variants/missing-<function>/libwlanapi.so), and an
# empty folder where no WLAN library is found at all. The test runs the
# binding in child processes whose LD_LIBRARY_PATH names one of them.
set(_wlan_functions
  WlanOpenHandle WlanCloseHandle WlanEnumInterfaces WlanRegisterNotification
  WlanFreeMemory WlanQueryInterface WlanGetAvailableNetworkList WlanGetNetworkBssList
  WlanGetProfile WlanConnect WlanSetProfile WlanReasonCodeToString)
foreach(fn IN LISTS _wlan_functions)
  set(_variant wlanapi_variant_missing_${fn})
  if(NOT TARGET ${_variant})
    add_library(${_variant} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/wlanapi_partial.cpp)
    target_compile_definitions(${_variant} PRIVATE OMIT_${fn})
    set_target_properties(${_variant} PROPERTIES
      OUTPUT_NAME wlanapi
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/variants/missing-${fn})
  endif()
  add_dependencies(${TEST_TARGET} ${_variant})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/variants/none)
list(APPEND TEST_ENV "ZAVMO_WLAN_VARIANTS=${CMAKE_BINARY_DIR}/bin/variants")

# An icon resource of the test executable itself (":/images/icon7.png").
qt_add_resources(${TEST_TARGET} platform_init_icons PREFIX "/" FILES images/icon7.png)
