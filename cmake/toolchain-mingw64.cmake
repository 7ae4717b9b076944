# Cross-compiling for 64-bit Windows with mingw-w64 on Debian. The -posix
# compilers are named on purpose: the default ones use Win32 threads and lack
# std::thread and std::mutex. Everything is linked statically, so the
# programs need no mingw DLLs beside them. Programs built here run through
# Wine (tests, and CMake's own checks that must run something).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUIB_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUIB_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUIB_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QUIB_MINGW_HOST}-windres)

# The libraries cross-built by scripts/windows_deps.sh.
get_filename_component(QUIB_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix" ABSOLUTE)

# Only the mingw sysroot and our prefix: never the host's /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${QUIB_MINGW_HOST} ${QUIB_WINDOWS_DEPS})
set(CMAKE_PREFIX_PATH ${QUIB_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the cross-built libraries only.
set(ENV{PKG_CONFIG_LIBDIR} ${QUIB_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
