#!/usr/bin/env bash
# Figures of the desktop integration on an Xvfb display: hotkey key-down to
# "quib://hotkey", context capture time, clipboard change to
# "quib://clip-capture". Builds what it needs in build/ first.
#   bench/desktop_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j2 --target quib-desktop-bench quib-test-fields-window >/dev/null
tests/lib/scratch_session.sh tests/lib/display_session.sh \
  build/bin/quib-desktop-bench "${1:-40}" build/bin/quib-test-fields-window 2>&1 | grep -v SpiRegistry
