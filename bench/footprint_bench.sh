#!/usr/bin/env bash
# The desktop program against its floor, the least a GTK + WebKitGTK window
# of the popup's size with a small page costs (quib-floor-window), in
# alternating rounds of one run: start to window mapped, to tray registered
# and to page loaded; after 10 s idle the PSS and the private memory of each
# whole process tree (the program and its web processes). Then the program
# alone, paired and so hidden: idle memory after start, the hotkey's way into
# the page, and the idle memory 60 s after the popup was hidden again.
# Medians; run inside
#   tests/lib/scratch_session.sh tests/lib/display_session.sh bench/footprint_bench.sh build/bin build-automation/bin [ROUNDS]
#
# Times come from the programs' own traces (QUIB_STEP_TRACE: wall-clock
# microseconds per step) and from the tray watcher, set against the moment
# this script started each program. The program makes itself undumpable, so
# no other process may read its memory: its trace reports its own on SIGUSR2;
# its web processes, started by exec, may be read from outside.
set -uo pipefail
BIN=$(cd "${1:?shipped build folder}" && pwd)
AUTOMATION_BIN=$(cd "${2:?automation build folder}" && pwd)
rounds=${3:-5}
# FOOTPRINT_APP_ENV="NAME=VALUE …" tries an engine setting on the program
# alone, without a rebuild; FOOTPRINT_IDLE_SECS, FOOTPRINT_HIDDEN_SECS and
# FOOTPRINT_HIDDEN_ROUNDS shorten a trial run.
app_env=${FOOTPRINT_APP_ENV:-}
idle_secs=${FOOTPRINT_IDLE_SECS:-10}
hidden_secs=${FOOTPRINT_HIDDEN_SECS:-60}
. "$(dirname "$0")/../tests/lib/wait.sh"

work=$(mktemp -d /tmp/quib-footprint.XXXXXX)
"$AUTOMATION_BIN/quib-test-sni-watcher" --times >"$work/watcher.out" 2>/dev/null &
watcher=$!
trap 'kill $watcher 2>/dev/null; wait $watcher 2>/dev/null; rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# start TRACE PROGRAM: starts the program with its trace; the exec's moment
# goes to TRACE.start and the pid to the caller's $started.
start() {
  local trace=$1
  shift
  : >"$trace"
  (date +%s%6N >"$trace.start"; QUIB_STEP_TRACE="$trace" exec "$@" >/dev/null 2>&1) &
  started=$!
}
# step_ms TRACE STEP: milliseconds from the exec to the step's first line.
step_ms() {
  awk -v step="$2" -v t0="$(cat "$1.start")" '
    { name = $0; sub(/^[0-9]+ /, "", name) } name == step { printf "%.1f\n", ($1 - t0) / 1000; exit }' "$1"
}
has_step() { grep -q " $2\$" "$1"; }
tray_ms() {  # tray_ms TRACE PID
  awk -v item="org.kde.StatusNotifierItem-$2-1" -v t0="$(cat "$1.start")" \
    '$2 == item { printf "%.1f\n", ($3 - t0) / 1000; exit }' "$work/watcher.out"
}
tray_registered() { grep -q "org.kde.StatusNotifierItem-$1-1 " "$work/watcher.out"; }

descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
# memory_of PID: "PSS PRIVATE DIRTY" in KiB of a process others may read:
# private counts the pages no other process maps, so a library's clean pages
# count as private while no other program uses that library; of them, the
# dirty ones are the process's own whatever else runs.
memory_of() {
  awk '/^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { own += $2 } /^Private_Dirty:/ { dirty += $2 }
    END { print pss + 0, own + 0, dirty + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo "0 0 0"
}
# tree_memory WHO PID [TRACE]: "PSS PRIVATE DIRTY" in KiB of the process and all
# its descendants; with TRACE, the process's own figures come from its trace.
# Each process's own figures go to parts.txt as "WHO NAME PSS PRIVATE DIRTY".
tree_memory() {
  local who=$1 pid=$2 trace=${3:-} own pss=0 private=0 dirty=0 p
  if [ -n "$trace" ]; then
    local before
    before=$(grep -c ' memory ' "$trace")
    kill -USR2 "$pid"
    memory_reported() { [ "$(grep -c ' memory ' "$trace")" -gt "$before" ]; }
    wait_for 10 memory_reported || { echo "0 0 0"; return; }
    own=$(grep ' memory ' "$trace" | tail -1 | sed -E 's/.*pss=([0-9]+) private=([0-9]+) dirty=([0-9]+)/\1 \2 \3/')
  else
    own=$(memory_of "$pid")
  fi
  read -r pss private dirty <<<"$own"
  echo "$who $(cat "/proc/$pid/comm") $pss $private $dirty" >>"$work/parts.txt"
  for p in $(descendants "$pid"); do
    read -r line_pss line_private line_dirty <<<"$(memory_of "$p")"
    echo "$who $(cat "/proc/$p/comm") $line_pss $line_private $line_dirty" >>"$work/parts.txt"
    pss=$((pss + line_pss)) private=$((private + line_private)) dirty=$((dirty + line_dirty))
  done
  echo "$pss $private $dirty"
}
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

declare -A figures  # "who figure" → one value per round, newline-separated
add() { figures["$1 $2"]+="$3"$'\n'; }
med() { printf '%s' "${figures["$1 $2"]:-}" | grep -v '^$' | median; }

app_steps=("main" "services made" "application registered" "window made" "core made" "tray installed"
  "updater started" "page view made" "page load started" "entries read" "hotkey and sign-in start applied"
  "popup shown" "setup done" "window mapped" "page loaded")
floor_steps=("main" "toolkit ready" "page load started" "window mapped" "page loaded")

for round in $(seq "$rounds"); do
  # The program on its first run: no phone, so the popup shows at once.
  "$BIN/quib-call" roster_clear >/dev/null
  trace="$work/app-$round.trace"
  start "$trace" ${app_env:+env $app_env} "$AUTOMATION_BIN/quib-desktop"
  app=$started
  app_up() { has_step "$trace" "window mapped" && has_step "$trace" "page loaded" && tray_registered "$app"; }
  if wait_for 60 app_up; then
    for step in "${app_steps[@]}"; do add app "step $step" "$(step_ms "$trace" "$step")"; done
    add app mapped "$(step_ms "$trace" "window mapped")"
    add app loaded "$(step_ms "$trace" "page loaded")"
    add app tray "$(tray_ms "$trace" "$app")"
    sleep "$idle_secs"
    read -r pss private dirty <<<"$(tree_memory app "$app" "$trace")"
    add app pss "$pss"
    add app private "$private"
    add app dirty "$dirty"
  else
    echo "round $round: the program did not come up" >&2
  fi
  stop "$app"

  trace="$work/floor-$round.trace"
  start "$trace" "$AUTOMATION_BIN/quib-floor-window"
  floor=$started
  floor_up() { has_step "$trace" "window mapped" && has_step "$trace" "page loaded"; }
  if wait_for 60 floor_up; then
    for step in "${floor_steps[@]}"; do add floor "step $step" "$(step_ms "$trace" "$step")"; done
    add floor mapped "$(step_ms "$trace" "window mapped")"
    add floor loaded "$(step_ms "$trace" "page loaded")"
    sleep "$idle_secs"
    read -r pss private dirty <<<"$(tree_memory floor "$floor")"
    add floor pss "$pss"
    add floor private "$private"
    add floor dirty "$dirty"
  else
    echo "round $round: the floor window did not come up" >&2
  fi
  stop "$floor"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }'; }
row() {  # row LABEL UNIT APP FLOOR
  printf '%-34s %10s %10s %8s\n' "$1" "$3" "$4" "$(ratio "$3" "$4")"
}
echo "program against the floor window (medians of $rounds alternating rounds; first run, popup shown):"
printf '%-34s %10s %10s %8s\n' "" program floor ratio
row "exec to window mapped (ms)" ms "$(med app mapped)" "$(med floor mapped)"
row "exec to tray registered (ms)" ms "$(med app tray)" "-"
row "exec to page loaded (ms)" ms "$(med app loaded)" "$(med floor loaded)"
row "PSS after ${idle_secs} s idle, tree (MiB)" MiB "$(mib "$(med app pss)")" "$(mib "$(med floor pss)")"
row "private after ${idle_secs} s idle, tree (MiB)" MiB "$(mib "$(med app private)")" "$(mib "$(med floor private)")"
row "  of which dirty (MiB)" MiB "$(mib "$(med app dirty)")" "$(mib "$(med floor dirty)")"
print_parts() {  # print_parts WHO…: each process's figures, medians
  local who name
  for who in "$@"; do
    for name in $(awk -v w="$who" '$1 == w { print $2 }' "$work/parts.txt" | sort -u); do
      part() { awk -v w="$who" -v n="$name" -v c="$1" '$1 == w && $2 == n { print $c }' "$work/parts.txt" | median; }
      printf '  %-8s %-20s %8s / %s / %s\n' "$who" "$name" "$(mib "$(part 3)")" "$(mib "$(part 4)")" "$(mib "$(part 5)")"
    done
  done
}
echo "each process after ${idle_secs} s idle, PSS / private / dirty (MiB, medians):"
print_parts app floor
echo "the program's start, exec to the end of each step (ms, medians):"
for step in "${app_steps[@]}"; do printf '  %-34s %8s\n' "$step" "$(med app "step $step")"; done
echo "the floor window's start, likewise:"
for step in "${floor_steps[@]}"; do printf '  %-34s %8s\n' "$step" "$(med floor "step $step")"; done

# The program paired: the popup stays hidden until the hotkey.
"$BIN/quib-call" roster_save '{"json":"[{\"role\":\"master\"}]"}' >/dev/null
hidden_rounds=${FOOTPRINT_HIDDEN_ROUNDS:-$(( (rounds + 1) / 2 ))}
press_hotkey() {  # press_hotkey TRACE: milliseconds from the key-down to the event run in the page
  local before t0 now
  before=$(grep -c ' event delivered quib://hotkey$' "$1")
  t0=$(date +%s%6N)
  xdotool key ctrl+alt+f
  delivered() { [ "$(grep -c ' event delivered quib://hotkey$' "$1")" -gt "$before" ]; }
  wait_for 10 delivered "$1" || { echo "-"; return; }
  grep ' event delivered quib://hotkey$' "$1" | tail -1 | awk -v t0="$t0" '{ printf "%.1f\n", ($1 - t0) / 1000 }'
}
popup_visible() { xdotool search --onlyvisible --name '^Quib Security$' >/dev/null 2>&1; }
popup_hidden() { ! popup_visible; }
for round in $(seq "$hidden_rounds"); do
  trace="$work/hidden-$round.trace"
  start "$trace" ${app_env:+env $app_env} "$AUTOMATION_BIN/quib-desktop"
  app=$started
  app_up() { has_step "$trace" "page loaded" && tray_registered "$app"; }
  wait_for 60 app_up || { echo "hidden round $round: the program did not come up" >&2; stop "$app"; continue; }
  sleep "$idle_secs"
  read -r pss private dirty <<<"$(tree_memory started "$app" "$trace")"
  add started pss "$pss"
  add started private "$private"
  add started dirty "$dirty"
  add started hotkey "$(press_hotkey "$trace")"
  wait_for 10 popup_visible
  xdotool key Escape
  wait_for 10 popup_hidden
  sleep "$hidden_secs"
  read -r pss private dirty <<<"$(tree_memory hidden "$app" "$trace")"
  add hidden pss "$pss"
  add hidden private "$private"
  add hidden dirty "$dirty"
  add hidden hotkey "$(press_hotkey "$trace")"
  stop "$app"
done
echo "the program paired, popup hidden (medians of $hidden_rounds rounds):"
printf '%-34s %10s %10s %8s\n' "" "${idle_secs} s after start" "${hidden_secs} s after hiding" ratio
printf '%-34s %10s %10s %8s\n' "PSS, tree (MiB)" "$(mib "$(med started pss)")" "$(mib "$(med hidden pss)")" \
  "$(ratio "$(med hidden pss)" "$(med started pss)")"
printf '%-34s %10s %10s %8s\n' "private, tree (MiB)" "$(mib "$(med started private)")" "$(mib "$(med hidden private)")" \
  "$(ratio "$(med hidden private)" "$(med started private)")"
printf '%-34s %10s %10s %8s\n' "  of which dirty (MiB)" "$(mib "$(med started dirty)")" "$(mib "$(med hidden dirty)")" \
  "$(ratio "$(med hidden dirty)" "$(med started dirty)")"
echo "each process, PSS / private / dirty (MiB, medians):"
print_parts started hidden
printf '%-34s %10s %10s %8s\n' "hotkey to event in the page (ms)" "$(med started hotkey)" "$(med hidden hotkey)" \
  "$(ratio "$(med hidden hotkey)" "$(med started hotkey)")"
