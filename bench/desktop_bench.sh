#!/usr/bin/env bash
# Figures of the desktop integration on an Xvfb display: hotkey key-down to
# "quib://hotkey", context capture time, the address read from Chromium,
# clipboard change to "quib://clip-capture". Builds what it needs in build/ first.
#   bench/desktop_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j2 --target quib-desktop-bench quib-test-fields-window >/dev/null
# The page Chromium shows, on loopback.
port_file=$(mktemp)
node -e 'const server = require("http").createServer((q, r) => {
    r.writeHead(200, { "Content-Type": "text/html" });
    r.end("<!doctype html><title>Welcome</title><h1>Hello</h1>");
  });
  server.listen(0, "127.0.0.1", () => console.log(server.address().port));' >"$port_file" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
tests/lib/scratch_session.sh tests/lib/display_session.sh \
  build/bin/quib-desktop-bench "${1:-40}" build/bin/quib-test-fields-window \
  /usr/bin/chromium "http://bank.test:$(cat "$port_file")/" 2>&1 | grep -v SpiRegistry
