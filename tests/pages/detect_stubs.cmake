# Forms for the pages the detection and guide tests only see opened, for
# as long as the program has no form of that name yet (a form of the
# program's own would clash with one of these under ":/ui"). The recording
# stand-in page is made in place of the form's root either way.
set(_stub_dir ${CMAKE_CURRENT_BINARY_DIR}/${TEST_TARGET}_stubs)
set(_stub_files "")
foreach(_page LanSetupConnectPC RouterPowerGuide1 RouterPowerGuide2 WlanRadioGuide WlanServiceGuide
        WlanMultipleRouterSelect CallHelp RouterWanDetect RouterDetect RouterSetupDetect LanSetupPowerOn)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/resources/ui/${_page}.ui)
    file(WRITE ${_stub_dir}/ui/${_page}.ui
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>Frame</class>\n"
      " <widget class=\"QFrame\" name=\"Frame\"/>\n <resources/>\n <connections/>\n</ui>\n")
    list(APPEND _stub_files ${_stub_dir}/ui/${_page}.ui)
  endif()
endforeach()
if(_stub_files)
  qt_add_resources(${TEST_TARGET} ${TEST_TARGET}_stubs PREFIX "/" BASE ${_stub_dir} FILES ${_stub_files})
endif()
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/DetectFixture.h)
