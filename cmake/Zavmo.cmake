# Shared helpers of the build.

# The warnings of the whole tree (errors under ZAVMO_WERROR). Every target,
# the stand-in, simulators, tests, benchmarks and fuzz targets included,
# links it; Qt-wide defines belong here too.
add_library(zavmo_options INTERFACE)
target_compile_options(zavmo_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<BOOL:${ZAVMO_WERROR}>:-Werror>)

# The program's version, from project() alone. Only the few targets that
# show or compare it link this, so a new version rebuilds only those.
add_library(zavmo_version INTERFACE)
target_compile_definitions(zavmo_version INTERFACE ZAVMO_VERSION="${PROJECT_VERSION}")

# qt_add_resources with the tree's warnings on the code that rcc generates.
function(zavmo_add_resources target name)
  qt_add_resources(${target} ${name} ${ARGN} OUTPUT_TARGETS generated)
  foreach(t IN LISTS generated)
    target_link_libraries(${t} PRIVATE zavmo_options)
  endforeach()
endfunction()

set(ZAVMO_TEST_RUNNER ${CMAKE_SOURCE_DIR}/tests/support/run-test.sh)
set(ZAVMO_TEST_LABELS base platform router app pages e2e)

# One test: the executable NAME from NAME.cpp of the current folder, run by
# run-test.sh on a stand-in root of its own.
#   LABEL          its layer, one of ZAVMO_TEST_LABELS
#   LIBS           libraries besides the test support and Qt Test
#   SOURCES        further files of the current folder (fixtures, kits)
#   RESOURCES      files compiled in under ":/", named by their path below
#                  RESOURCE_BASE (default: the current folder)
#   GUI            a private X server instead of the offscreen platform
#   TIME_SCALE     ZAVMO_TIME_SCALE of the run
#   TIMEOUT        seconds (default 300)
#   ENV            further VAR=value entries of the run's environment
#   DEPENDS        targets built first: the programs the test starts
#   WLAN_VARIANTS  builds the WLAN libraries that each lack one function
#   TSAN_FORKS     under ThreadSanitizer, threads after a fork are fine: the
#                  test starts processes (QProcess) while threads run
function(zavmo_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "GUI;WLAN_VARIANTS;TSAN_FORKS"
    "NAME;LABEL;TIME_SCALE;TIMEOUT;RESOURCE_BASE" "LIBS;SOURCES;RESOURCES;ENV;DEPENDS")
  if(ARG_UNPARSED_ARGUMENTS OR ARG_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "zavmo_add_test(${ARG_NAME}): unknown or empty arguments: "
      "${ARG_UNPARSED_ARGUMENTS} ${ARG_KEYWORDS_MISSING_VALUES}")
  endif()
  if(NOT ARG_NAME OR NOT ARG_LABEL IN_LIST ZAVMO_TEST_LABELS)
    message(FATAL_ERROR "zavmo_add_test(${ARG_NAME}): needs NAME and a LABEL of ${ZAVMO_TEST_LABELS}")
  endif()
  set(name ${ARG_NAME})
  if(NOT DEFINED ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()

  add_executable(${name} ${name}.cpp ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zavmo_test_support Qt6::Test zavmo_options)
  add_dependencies(${name} wlanapi ${ARG_DEPENDS})
  if(ARG_RESOURCES)
    set(base ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARG_RESOURCE_BASE)
      set(base ${base}/${ARG_RESOURCE_BASE})
    endif()
    zavmo_add_resources(${name} ${name}_data PREFIX "/" BASE ${base} FILES ${ARG_RESOURCES})
  endif()
  if(ARG_WLAN_VARIANTS)
    zavmo_use_wlanapi_variants(${name})
  endif()

  set(env "")
  if(ARG_GUI)
    add_test(NAME ${name} COMMAND ${ZAVMO_TEST_RUNNER} --gui $<TARGET_FILE:${name}>)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  else()
    add_test(NAME ${name} COMMAND ${ZAVMO_TEST_RUNNER} $<TARGET_FILE:${name}>)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  list(APPEND env
    "PATH=${CMAKE_BINARY_DIR}/bin:$ENV{PATH}"
    "ZAVMO_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "ZAVMO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(DEFINED ARG_TIME_SCALE)
    list(APPEND env "ZAVMO_TIME_SCALE=${ARG_TIME_SCALE}")
  endif()
  if(ARG_TSAN_FORKS AND ZAVMO_SANITIZE MATCHES "thread")
    list(APPEND env "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0")
  endif()
  list(APPEND env ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${env}")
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
      target_link_libraries(${variant} PRIVATE zavmo_options)
      set_target_properties(${variant} PROPERTIES
        OUTPUT_NAME wlanapi
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/variants/missing-${fn})
    endif()
    add_dependencies(${target} ${variant})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/variants/none)
endfunction()
