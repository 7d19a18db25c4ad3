# Shared helpers of the build.

# Collects the sources of one folder (not its subfolders).
function(zavmo_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

set(ZAVMO_TEST_RUNNER ${CMAKE_SOURCE_DIR}/tests/support/run-test.sh)

# One test executable per tst_*.cpp of a folder, labelled with its layer.
# A sidecar tst_NAME.cmake beside the source, when present, is included after
# the target exists; it sees TEST_TARGET and may add sources, libraries,
# environment, set TEST_GUI to ON (a private X server) or TEST_LABEL (a test
# of a lower layer kept beside its users) before add_test.
function(zavmo_layer_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(TEST_TARGET ${name})
    set(TEST_GUI OFF)
    set(TEST_ENV "")
    set(TEST_TIMEOUT 300)
    set(TEST_LABEL ${label})
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zavmo_test_support Qt6::Test)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cmake)
      include(${CMAKE_CURRENT_SOURCE_DIR}/${name}.cmake)
    endif()
    if(TEST_GUI)
      add_test(NAME ${name} COMMAND ${ZAVMO_TEST_RUNNER} --gui $<TARGET_FILE:${name}>)
      set(platform "QT_QPA_PLATFORM=xcb")
    else()
      add_test(NAME ${name} COMMAND ${ZAVMO_TEST_RUNNER} $<TARGET_FILE:${name}>)
      set(platform "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES
      LABELS ${TEST_LABEL}
      TIMEOUT ${TEST_TIMEOUT}
      ENVIRONMENT "${platform};PATH=${CMAKE_BINARY_DIR}/bin:$ENV{PATH};ZAVMO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ZAVMO_SOURCE_DIR=${CMAKE_SOURCE_DIR};${TEST_ENV}")
    add_dependencies(${name} wlanapi)
  endforeach()
endfunction()

# WLAN libraries that each lack one of the twelve functions, every one in a
# folder of its own (bin/variants/missing-<function>/libwlanapi.so), and an
# empty bin/variants/none where no WLAN library is found at all. A test runs a
# child from a folder beside one of them (ZAVMO_WLAN_VARIANTS), since a program
# binds the library of its own folder first.
function(zavmo_use_wlanapi_variants target)
  set(functions
    WlanOpenHandle WlanCloseHandle WlanEnumInterfaces WlanRegisterNotification
    WlanFreeMemory WlanQueryInterface WlanGetAvailableNetworkList WlanGetNetworkBssList
    WlanGetProfile WlanConnect WlanSetProfile WlanReasonCodeToString)
  foreach(fn IN LISTS functions)
    set(variant wlanapi_variant_missing_${fn})
    if(NOT TARGET ${variant})
      add_library(${variant} SHARED ${CMAKE_SOURCE_DIR}/tests/support/variants/wlanapi_partial.cpp)
      target_compile_definitions(${variant} PRIVATE OMIT_${fn})
      set_target_properties(${variant} PROPERTIES
        OUTPUT_NAME wlanapi
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/variants/missing-${fn})
    endif()
    add_dependencies(${target} ${variant})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/variants/none)
endfunction()
