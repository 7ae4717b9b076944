#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows with mingw-w64, the libraries that the
# Windows build links and Windows lacks, into build-windows/deps/prefix:
#   libsodium   from Debian's source package (with Debian's patches applied)
#   GoogleTest  from Debian's googletest sources in /usr/src/googletest
#   nlohmann/json, header-only: the host's headers and CMake package, copied
# Debian's source package is fetched through an apt configuration of our own
# (its own source list with deb-src lines, its own lists and cache), so the
# machine's apt configuration and package lists are left as they are.
# Safe to run again: each library is built once, behind a stamp file that
# names what it was built from.
set -euo pipefail
cd "$(dirname "$0")/.."

deps=$PWD/build-windows/deps
prefix=$deps/prefix
host=x86_64-w64-mingw32
mkdir -p "$prefix"

stamp_matches() { [ -f "$deps/$1.stamp" ] && [ "$(cat "$deps/$1.stamp")" = "$2" ]; }

# --- libsodium -------------------------------------------------------------
sodium_source() {
  local apt=$deps/apt
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  cat >"$apt/sources.list.d/debian-src.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
  : >"$apt/status"
  private_apt=(
    -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources.list.d"
    -o Dir::State::Lists="$apt/lists" -o Dir::State::status="$apt/status"
    -o Dir::Cache="$apt/cache" -o Dir::Cache::archives="$apt/cache/archives"
    -o APT::Sandbox::User=root -qq
  )
  apt-get "${private_apt[@]}" update >/dev/null
  rm -rf "$deps/sodium-src" && mkdir -p "$deps/sodium-src"
  (cd "$deps/sodium-src" && apt-get "${private_apt[@]}" source --download-only libsodium >/dev/null &&
    dpkg-source --no-check -x ./*.dsc unpacked >/dev/null)
}

sodium_key=$(dpkg-query -W -f='${Version}' libsodium-dev 2>/dev/null || echo unknown)
if ! stamp_matches libsodium "$sodium_key" || [ ! -f "$prefix/lib/libsodium.a" ]; then
  echo "windows deps: libsodium from Debian's sources (about two minutes)"
  sodium_source
  (cd "$deps/sodium-src/unpacked" &&
    DO_NOT_UPDATE_CONFIG_SCRIPTS=1 ./autogen.sh -s >/dev/null 2>&1 &&
    CC=$host-gcc-posix ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
      --enable-minimal --disable-dependency-tracking >/dev/null &&
    make -j2 >/dev/null 2>&1 && make install >/dev/null)
  rm -rf "$deps/sodium-src"
  echo "$sodium_key" >"$deps/libsodium.stamp"
fi

# --- GoogleTest ------------------------------------------------------------
gtest_key=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)
if ! stamp_matches googletest "$gtest_key" || [ ! -f "$prefix/lib/libgtest.a" ]; then
  echo "windows deps: GoogleTest"
  rm -rf "$deps/googletest-build"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j2 >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
  rm -rf "$deps/googletest-build"
  echo "$gtest_key" >"$deps/googletest.stamp"
fi

# --- nlohmann/json (header-only) --------------------------------------------
json_key=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev 2>/dev/null || echo unknown)
if ! stamp_matches nlohmann-json "$json_key"; then
  # Copies, never links to /usr/include: the cross build must not see the
  # host's other headers.
  rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  echo "$json_key" >"$deps/nlohmann-json.stamp"
fi
