# The real tray, hot key, clipboard and notification test (tray_test.sh), for
# tests/gui/CMakeLists.txt to include after it defined its X helpers.
find_program(XCLIP xclip)
if(VALDRIN_TESTS AND TARGET valdrin_test_build AND TARGET valdrin_gui_send_close
   AND TARGET valdrin_gui_clipboard_owner AND XVFB_RUN
   AND DBUS_RUN_SESSION AND XDOTOOL AND XCLIP)
  add_test(NAME gui_tray
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tray_test.sh $<TARGET_FILE:valdrin_test_build>
            $<TARGET_FILE:valdrin_gui_send_close> $<TARGET_FILE:valdrin_gui_clipboard_owner>
            ${CMAKE_CURRENT_BINARY_DIR}/artifacts-tray)
  set_tests_properties(gui_tray PROPERTIES LABELS gui TIMEOUT 240)
endif()
