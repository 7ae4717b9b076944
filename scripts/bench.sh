#!/usr/bin/env bash
# make bench: every benchmark, printing figures (never pass/fail).
set -uo pipefail
cd "$(dirname "$0")/.."

echo "=== page bundle"
total=0
for file in ui/dist/index.html ui/dist/assets/*; do
  total=$((total + $(stat -c %s "$file")))
done
gz=$(cat ui/dist/index.html ui/dist/assets/*.js ui/dist/assets/*.css 2>/dev/null | gzip -9 | wc -c)
echo "page files: $((total / 1024)) KiB in all; script and styles gzip-compressed: $((gz / 1024)) KiB"

if [ -x build/bin/relay_client_bench ]; then
  echo "=== signed relay request overhead (client)"
  build/bin/relay_client_bench --benchmark_min_time=0.2 2>/dev/null | grep -E '^(BM_|Benchmark|-)'
fi

if [ -x build/bin/relay_bench ]; then
  echo "=== relay service: throughput and long-poll wake-up"
  build/bin/relay_bench --benchmark_min_time=0.5 2>/dev/null | grep -vE '^\*\*\*|^$'
  node bench/relay_waiters.mjs build/bin/quib-relay 1000 memory
  node bench/relay_waiters.mjs build/bin/quib-relay 1000 redis
fi

echo "=== the desktop program"
cmake -S . -B build-automation -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_AUTOMATION=ON -DQUIB_BUILD_RELAY=OFF >/dev/null &&
  cmake --build build-automation -j2 --target quib-desktop quib-floor-window quib-test-sni-watcher >/dev/null &&
  tests/lib/scratch_session.sh tests/lib/display_session.sh bench/app_bench.sh build/bin build-automation/bin 2>&1 |
  grep -v SpiRegistry

echo "=== the desktop program against its floor (about 6 minutes)"
tests/lib/scratch_session.sh tests/lib/display_session.sh bench/footprint_bench.sh build/bin build-automation/bin 2>&1 |
  grep -v SpiRegistry

echo "=== clipboard sync (about 5 minutes)"
cmake --build build -j2 --target quib-relay quib-call >/dev/null &&
  tests/lib/scratch_session.sh tests/lib/display_session.sh bench/clipboard_bench.sh build/bin build-automation/bin 40 2>&1 |
  grep -v -e SpiRegistry -e 'X connection to'

for extra in bench/desktop_bench.sh; do
  [ -x "$extra" ] || continue
  echo "=== $(basename "$extra" .sh)"
  "$extra"
done
