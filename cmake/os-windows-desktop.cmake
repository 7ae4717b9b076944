# The desktop's own Windows services, quib-desktop.exe and their tests
# (included by os-windows.cmake).
#
# quib_platform_windows_desktop: the clipboard (secrets with their three
# marks, images as DIB and PNG through the Windows Imaging Component), its
# listener, the global hotkey, the window in front (UI Automation for its
# text fields), the tray, the popup window, the single instance and the
# main thread's message loop.
#
# quib_windows_desktop_tests (CTest label "desktop"): each of them against
# Wine's own, on a display, with quib-test-win32-peer.exe as the other
# program, and quib-desktop.exe as a whole; run by the windows-desktop tier.

set(QUIB_TRAY_ICON_CPP ${CMAKE_BINARY_DIR}/generated/tray_icon_png.cpp)
add_custom_command(
  OUTPUT ${QUIB_TRAY_ICON_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/core/platform/linux/resources/tray-icon.png
          -DOUT=${QUIB_TRAY_ICON_CPP} -DNAMESPACE=quib::windows_platform -DNAME=tray_icon_png
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/core/platform/linux/resources/tray-icon.png ${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake
  COMMENT "Embedding the tray icon")

add_library(quib_platform_windows_desktop STATIC
  core/platform/windows/handled_window.cpp core/platform/windows/clipboard_session.cpp
  core/platform/windows/dib_image.cpp core/platform/windows/wic_png_codec.cpp
  core/platform/windows/win32_clipboard_reader.cpp core/platform/windows/win32_clipboard.cpp
  core/platform/windows/win32_clipboard_listener.cpp core/platform/windows/win32_accelerator.cpp
  core/platform/windows/win32_hotkey.cpp core/platform/windows/uia_text_fields.cpp
  core/platform/windows/win32_foreground.cpp core/platform/windows/icon_image.cpp
  core/platform/windows/win32_tray.cpp core/platform/windows/win32_popup_window.cpp
  core/platform/windows/win32_single_instance.cpp core/platform/windows/win32_message_loop.cpp
  ${QUIB_TRAY_ICON_CPP})
target_link_libraries(quib_platform_windows_desktop PUBLIC quib_platform_windows
  user32 gdi32 shell32 ole32 oleaut32 windowscodecs uuid)

set(QUIB_DESKTOP_TEST_SOURCES
  core/platform/windows/dib_image_test.cpp core/platform/windows/wic_png_codec_test.cpp
  core/platform/windows/win32_accelerator_test.cpp core/platform/windows/win32_clipboard_test.cpp
  core/platform/windows/win32_clipboard_listener_test.cpp core/platform/windows/win32_hotkey_test.cpp
  core/platform/windows/win32_foreground_test.cpp core/platform/windows/win32_tray_test.cpp
  core/platform/windows/win32_popup_window_test.cpp core/platform/windows/win32_single_instance_test.cpp
  core/platform/windows/win32_secret_copy_test.cpp core/platform/windows/win32_clipboard_watcher_test.cpp
  core/platform/windows/win32_context_capture_test.cpp core/platform/windows/win32_startup_hotkey_test.cpp
  core/platform/windows/win32_hotkey_press_test.cpp
  tests/windows/quib_desktop_test.cpp)
quib_windows_test(quib_windows_desktop_tests SOURCES ${QUIB_DESKTOP_TEST_SOURCES}
  LIBRARIES quib_platform_windows_desktop quib_shell quib_platform_fake)
set_tests_properties(quib_windows_desktop_tests PROPERTIES LABELS desktop)
add_executable(quib-test-win32-peer tests/windows/win32_peer.cpp)
target_link_libraries(quib-test-win32-peer PRIVATE quib_platform_windows_desktop)
add_dependencies(quib_windows_desktop_tests quib-test-win32-peer quib-desktop)

# The tray program: a windowed program (no console), so its diagnostic lines
# are seen only where standard error is redirected.
add_executable(quib-desktop WIN32 core/app/quib_desktop_windows.cpp)
target_link_libraries(quib-desktop PRIVATE quib_shell quib_platform_windows_desktop)
