# The Windows side of the seam, and the Windows build's programs and tests
# (make windows: cross-built with mingw-w64 into build-windows/, tests run
# under Wine).
#
# Adding a Windows test: put the GoogleTest sources beside the code they test
# (x_test.cpp) and either add them to the list of an executable below, or
# make an executable of their own:
#   quib_windows_test(NAME SOURCES a_test.cpp b_test.cpp LIBRARIES lib…)
# It builds NAME.exe, linked to GoogleTest's main, and registers it with
# CTest as one test that runs the whole executable under Wine (one Wine start
# per executable keeps the tiers fast; CTest runs it through the toolchain's
# emulator, wine). The tiers of scripts/test_all.sh run CTest inside
# tests/lib/wine_session.sh (a scratch Wine prefix, started beforehand) and
# tests/lib/display_session.sh (Xvfb), and count the GoogleTest cases of
# every executable from its output. Give an executable a CTest label to run
# it in a tier of its own.
#
# quib_platform_windows, without windows: Credential Manager store, the Run
# key autostart, tasks on the Windows thread pool, the WinHTTP client, UTF-16
# conversion, process privacy. The desktop's own services (clipboard, hotkey,
# foreground window, tray, popup, single instance) and quib-desktop.exe come
# from os-windows-desktop.cmake.

enable_testing()

# libsodium is linked statically: its headers must not ask for the DLL.
target_compile_definitions(quib_common PUBLIC SODIUM_STATIC)

function(quib_windows_test name)
  cmake_parse_arguments(PARSE_ARGV 1 TEST "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${TEST_SOURCES})
  target_link_libraries(${name} PRIVATE ${TEST_LIBRARIES} GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

add_library(quib_platform_windows STATIC
  core/platform/windows/utf16.cpp core/platform/windows/windows_error.cpp
  core/platform/windows/credential_manager_store.cpp core/platform/windows/run_key_autostart.cpp
  core/platform/windows/windows_process_privacy.cpp core/platform/windows/winhttp_client.cpp core/platform/windows/thread_pool_tasks.cpp
  core/platform/curl/proxy_environment.cpp)
target_link_libraries(quib_platform_windows PUBLIC quib_platform_seam advapi32 winhttp user32)

# The console: one command through the core, as quib-call on Linux.
add_executable(quib-call core/app/quib_call_windows.cpp core/app/console_call.cpp)
target_link_libraries(quib-call PRIVATE quib_shell quib_platform_windows)
target_link_options(quib-call PRIVATE -municode)

# Trusts a test's own certificate authority inside a Wine prefix.
add_executable(quib-test-trust-root tests/windows/trust_root_certificate.cpp)
target_link_libraries(quib-test-trust-root PRIVATE crypt32)
target_link_options(quib-test-trust-root PRIVATE -municode)

# The unit tests of the layers above the seam, on the fakes.
file(GLOB_RECURSE WINDOWS_UNIT_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/core/common/*_test.cpp ${CMAKE_SOURCE_DIR}/core/state/*_test.cpp
  ${CMAKE_SOURCE_DIR}/core/relay/*_test.cpp ${CMAKE_SOURCE_DIR}/core/desktop/*_test.cpp
  ${CMAKE_SOURCE_DIR}/core/shell/*_test.cpp)
quib_windows_test(quib_unit_tests SOURCES ${WINDOWS_UNIT_TEST_SOURCES}
  LIBRARIES quib_shell quib_platform_fake quib_platform_windows)
target_compile_definitions(quib_unit_tests PRIVATE QUIB_TEST_VECTORS_DIR="${CMAKE_SOURCE_DIR}/tests/vectors")

# Each service of quib_platform_windows against Wine's own (no display needed).
quib_windows_test(quib_windows_platform_tests SOURCES
  core/platform/windows/credential_manager_store_test.cpp core/platform/windows/run_key_autostart_test.cpp
  core/platform/windows/winhttp_client_test.cpp core/platform/windows/thread_pool_tasks_test.cpp
  core/platform/curl/proxy_environment_test.cpp
  LIBRARIES quib_platform_windows quib_state ws2_32)

include(${CMAKE_CURRENT_LIST_DIR}/os-windows-desktop.cmake OPTIONAL)
