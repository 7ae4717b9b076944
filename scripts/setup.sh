#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages that are
# missing (apt-get) and the npm workspace's dependencies (npm ci). Safe to run
# again: it only acts when something is missing or package-lock.json changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain and C++ libraries
  build-essential cmake pkg-config libsodium-dev nlohmann-json3-dev libsecret-1-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcurl4-openssl-dev libssl-dev libevent-dev libhiredis-dev
  # the desktop program: GTK, WebKitGTK; X11 through XCB (hotkey, clipboard, foreground window),
  # the accessibility bus (AT-SPI), PNG
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libxcb1-dev libxcb-xfixes0-dev libxcb-res0-dev libxcb-xkb-dev libxcb-xtest0-dev x11proto-dev
  libatspi2.0-dev at-spi2-core libpng-dev
  # unpacking update packages
  libarchive-dev
  # real services for the integration and system tests
  dbus dbus-x11 gnome-keyring gcr libsecret-tools openssl xxd curl jq desktop-file-utils minisign
  redis-server
  xvfb matchbox-window-manager xdotool wmctrl x11-utils imagemagick webkit2gtk-driver
  # the page in a real browser
  chromium xclip bc
  # make run without a display: a VNC view of the virtual one
  x11vnc
  # make fuzz: libFuzzer comes with clang (Debian's default clang 14 cannot build our C++20)
  clang-16 libclang-rt-16-dev llvm
  # make windows: the mingw-w64 cross compilers with POSIX threads (std::thread), the tools that
  # build libsodium from Debian's source package, GoogleTest's sources, and Wine to run the tests
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev autoconf automake libtool googletest
  wine wine64
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The page's build tools need Node.js 20.19 or newer (Debian 12's own is 18).
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "setup: Node.js $(node --version) is too old; version 20.19 or newer is needed" >&2
  exit 1
fi

# npm ci only when the lock file differs from the one last installed.
stamp=node_modules/.quib-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

# The libraries the Windows build links, cross-built once into build-windows/deps.
scripts/windows_deps.sh
