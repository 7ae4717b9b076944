#!/usr/bin/env bash
# Figures for the desktop program, as medians over a few runs: start to tray
# ready, start to page loaded, idle memory (PSS of the program and its web
# processes) and the round trip of a command from the page. Run inside
#   tests/lib/scratch_session.sh tests/lib/display_session.sh bench/app_bench.sh build/bin build-automation/bin
set -uo pipefail
BIN=$(cd "${1:?shipped build folder}" && pwd)
AUTOMATION_BIN=$(cd "${2:?automation build folder}" && pwd)
runs=5

now_ms() { date +%s%3N; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
tray_up() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -q "StatusNotifierItem-$1-"; }
pss_kib() {  # PSS of a process and all its descendants
  local total=0 pid
  for pid in $1 $(pgrep -P "$1") $(for c in $(pgrep -P "$1"); do pgrep -P "$c"; done); do
    total=$((total + $(own_memory_kib "$pid")))
  done
  echo $total
}
# The program keeps its memory from other programs (it is not dumpable), so
# without root its PSS cannot be read; its RSS, which anyone may read, stands in.
own_memory_kib() {
  awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null ||
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}

# Paired, so the popup stays hidden: the tray is what a start produces.
"$BIN/quib-call" roster_save '{"json":"[{\"role\":\"master\"}]"}' >/dev/null
tray=() idle=()
for _ in $(seq $runs); do
  start=$(now_ms)
  "$BIN/quib-desktop" >/dev/null 2>&1 &
  app=$!
  until tray_up $app; do sleep 0.005; done
  tray+=($(($(now_ms) - start)))
  sleep 5
  idle+=($(pss_kib $app))
  kill $app; wait $app 2>/dev/null
done
echo "start to tray ready:            $(printf '%s\n' "${tray[@]}" | median) ms (median of $runs)"
echo "idle memory, app + web (PSS):   $(( $(printf '%s\n' "${idle[@]}" | median | cut -d. -f1) / 1024 )) MiB (median of $runs)"

# The page, through WebDriver on the test build.
"$BIN/quib-call" roster_clear >/dev/null
port=$((20000 + RANDOM % 20000))
WebKitWebDriver --port=$port >/dev/null 2>&1 &
driver=$!
for _ in $(seq 100); do curl -s "http://127.0.0.1:$port/status" >/dev/null && break; sleep 0.05; done
wd() { curl -s -X "$1" "http://127.0.0.1:$port$2" -H 'Content-Type: application/json' ${3:+-d "$3"}; }
loaded=()
for _ in $(seq $runs); do
  start=$(now_ms)
  sid=$(wd POST /session "$(jq -n --arg b "$AUTOMATION_BIN/quib-desktop" \
    '{capabilities: {alwaysMatch: {"webkitgtk:browserOptions": {binary: $b, args: ["--automation"]}}}}')" | jq -r .value.sessionId)
  until [ "$(wd POST "/session/$sid/execute/sync" '{"script":"return document.readyState","args":[]}' | jq -r .value)" = complete ]; do
    sleep 0.01
  done
  loaded+=($(($(now_ms) - start)))
  last_sid=$sid
  [ "${#loaded[@]}" -lt $runs ] && wd DELETE "/session/$sid" >/dev/null
done
echo "start to page loaded:           $(printf '%s\n' "${loaded[@]}" | median) ms (median of $runs, WebDriver start included)"

round_trip() {  # round_trip COMMAND-JSON: mean microseconds over 500 calls in a row from the page
  wd POST "/session/$last_sid/execute/async" "$(jq -n --arg call "$1" '{args: [], script: ("
    const done = arguments[0];
    (async () => {
      const start = performance.now();
      for (let i = 0; i < 500; i++) {
        await window.webkit.messageHandlers.quib.postMessage(JSON.stringify(" + $call + "));
      }
      done(Math.round((performance.now() - start) * 1000 / 500));
    })();")}')" | jq -r .value
}
echo "invoke round trip, bridge only: $(round_trip '{cmd: "reset", args: {}}') µs (mean of 500; an unknown command)"
echo "invoke round trip, main command: $(round_trip '{cmd: "settings_load", args: {}}') µs (mean of 500; reads the keyring)"
wd DELETE "/session/$last_sid" >/dev/null
kill $driver
