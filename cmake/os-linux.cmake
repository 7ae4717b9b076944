# The Linux side of the platform seam.
#
# quib_platform_linux, without GTK: credential store (libsecret), autostart,
# worker threads on GLib, the desktop's proxy settings (GIO); X11 hotkey,
# clipboard, clipboard listener and foreground window through XCB; AT-SPI
# text fields and status over D-Bus; PNG; and the libcurl HTTP client that
# every platform shares.
#
# quib_platform_linux_gui: the GTK application (single instance), the popup
# window, the WebKitGTK page, the tray, and the page and tray icon compiled in
# as a GResource bundle.

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-xfixes xcb-res xcb-xkb)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(ATSPI_HEADERS REQUIRED atspi-2)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(CURL REQUIRED)

add_library(quib_platform_linux STATIC
  core/platform/linux/libsecret_store.cpp core/platform/linux/xdg_autostart.cpp
  core/platform/linux/glib_tasks.cpp core/platform/curl/curl_http_client.cpp
  core/platform/curl/proxy_environment.cpp core/platform/linux/gio_proxy_resolver.cpp
  core/platform/linux/x11_connection.cpp core/platform/linux/x11_selection_reader.cpp
  core/platform/linux/x11_selection_data.cpp
  core/platform/linux/x11_clipboard.cpp core/platform/linux/x11_clipboard_listener.cpp
  core/platform/linux/x11_accelerator.cpp core/platform/linux/x11_hotkey.cpp
  core/platform/linux/x11_foreground.cpp core/platform/linux/atspi_text_fields.cpp
  core/platform/linux/atspi_status_switch.cpp core/platform/linux/install_layout.cpp
  core/platform/linux/libpng_codec.cpp core/platform/linux/linux_process_privacy.cpp
  core/platform/linux/libarchive_unpack.cpp core/platform/linux/versioned_install.cpp
  core/platform/linux/xdg_state_folder.cpp core/platform/linux/program_exec.cpp
  core/platform/linux/proc_own_memory.cpp core/platform/linux/glib_signal_watch.cpp)
target_link_libraries(quib_platform_linux PUBLIC quib_platform_seam PkgConfig::LIBSECRET CURL::libcurl
  PRIVATE PkgConfig::XCB PkgConfig::PNG PkgConfig::GIO PkgConfig::ARCHIVE)
# Only the constants of the accessibility protocol; the calls go over GDBus.
target_include_directories(quib_platform_linux PRIVATE ${ATSPI_HEADERS_INCLUDE_DIRS})
quib_layer_check(quib_platform_linux)

pkg_check_modules(GUI REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(QUIB_RESOURCES_C ${CMAKE_BINARY_DIR}/generated/quib_resources.c)
add_custom_target(quib_resources_source
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${CMAKE_SOURCE_DIR}/ui/dist
          -DICON=${CMAKE_SOURCE_DIR}/core/platform/linux/resources/tray-icon.png
          -DOUT=${QUIB_RESOURCES_C} -DCOMPILER=${GLIB_COMPILE_RESOURCES}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_resources.cmake
  BYPRODUCTS ${QUIB_RESOURCES_C}
  COMMENT "Embedding the page and the tray icon")
add_library(quib_platform_linux_gui STATIC
  core/platform/linux/gtk_app.cpp core/platform/linux/gtk_popup_window.cpp
  core/platform/linux/page_view.cpp core/platform/linux/sni_tray.cpp
  core/platform/linux/webkit_process_environment.cpp ${QUIB_RESOURCES_C})
add_dependencies(quib_platform_linux_gui quib_resources_source)
target_link_libraries(quib_platform_linux_gui PUBLIC quib_platform_linux PkgConfig::GUI)
quib_layer_check(quib_platform_linux_gui)
