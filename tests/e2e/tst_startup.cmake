# The program's windows are real ones on a private X server.
set(TEST_GUI ON)
add_dependencies(${TEST_TARGET} zavmo standin-ctl)

# One WLAN library per missing function, each in a folder of its own, so that
# a child process can be pointed at it through LD_LIBRARY_PATH.
set(wlan_functions WlanOpenHandle WlanCloseHandle WlanEnumInterfaces WlanRegisterNotification
  WlanFreeMemory WlanQueryInterface WlanGetAvailableNetworkList WlanGetNetworkBssList
  WlanGetProfile WlanConnect WlanSetProfile WlanReasonCodeToString)
foreach(fn IN LISTS wlan_functions)
  set(lib e2e_wlanapi_no_${fn})
  add_library(${lib} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/partial_wlanapi.cpp)
  target_compile_definitions(${lib} PRIVATE OMIT_${fn})
  set_target_properties(${lib} PROPERTIES OUTPUT_NAME wlanapi
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/e2e-wlanapi/no-${fn})
  add_dependencies(${TEST_TARGET} ${lib})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/e2e-wlanapi/none)
