#!/usr/bin/env bash
# Clipboard sync latencies through the whole system, median and p99 over RUNS
# (default 40) each: a text copied on the PC (xclip) until its item is stored
# on the relay, and an item the phone put on the relay until its tile shows in
# the popup. Times on the relay are its access log's, taken as each put is
# answered; the tile's is the page's own clock when the tile enters the
# document. Run inside
#   tests/lib/scratch_session.sh tests/lib/display_session.sh \
#     bench/clipboard_bench.sh build/bin build-automation/bin [RUNS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
. "$repo/tests/lib/wait.sh"
. "$repo/tests/lib/webdriver.sh"
. "$repo/tests/lib/relay_service.sh"
BIN=$(cd "${1:?shipped build folder}" && pwd)
AUTOMATION_BIN=$(cd "${2:?automation build folder}" && pwd)
runs=${3:-40}
. "$repo/tests/lib/scratch_work.sh"

now_ms() { date +%s%3N; }
# The latencies are read off the clock between tries: poll every 10 ms. On a
# busy machine a capture or a tile can be late: each may take a minute before
# the run gives up (its time still counts in the figures).
WAIT_POLL_SECS=0.01
# median and p99 (nearest rank) of the numbers on standard input
figures() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    r = int(NR * 0.99); if (r < NR * 0.99) r++
    printf "median %d ms, p99 %d ms (%d runs)\n", m, v[r], NR }'
}
fail() { echo "clipboard bench: $1" >&2; exit 1; }

start_relay "$work" "$BIN/quib-relay" || exit 1
pids+=($RELAY_PID)
export CURL_CA_BUNDLE=$RELAY_CA SSL_CERT_FILE=$RELAY_CA NODE_EXTRA_CA_CERTS=$RELAY_CA
relay_url="https://localhost:$RELAY_PORT"
"$BIN/quib-call" settings_save "{\"next\":{\"relay_url\":\"$relay_url\",\"clipboard_sync\":true}}" >/dev/null
phone=("$repo/tools/phone/quib-phone" --relay "$relay_url" --state "$work/phone.json" --json)
"$repo/tools/phone/build.sh" >/dev/null || fail "quib-phone does not build"

start_webdriver "$work/webdriver.log" || fail "WebKitWebDriver did not start"
pids+=("$WD_PID")
text_of() { page_text "const e = document.querySelector('$1'); return e ? e.textContent.trim() : '';"; }

open_session "$AUTOMATION_BIN/quib-desktop" --automation
code_shown() { grep -qE '^[0-9A-Z]{4}-[0-9A-Z]{4}$' <<<"$(text_of .code)"; }
wait_for 20 code_shown || fail "no pairing code"
"${phone[@]}" pair "$(text_of .code)" >/dev/null 2>"$work/pair.err" || fail "pairing failed"
sas_shown() { test -n "$(text_of .sas)"; }
wait_for 20 sas_shown || fail "no comparison code"
page_text "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Yes, it matches').click(); return 1;" >/dev/null
"${phone[@]}" clip-key bench-group >/dev/null 2>>"$work/phone.err" || fail "clip-key failed"
"${phone[@]}" clip-present >/dev/null 2>>"$work/phone.err" &
pids+=($!)
# The page starts sync itself (the setting is on) and takes the key within 5 s.
group_stored() { "$BIN/quib-call" clip_group_load | jq -er 'fromjson | .groupId'; }
wait_for 20 group_stored || fail "the PC did not take the clipboard group"

pc_key=$("$BIN/quib-call" device_public_key | jq -r .)
puts_by() {  # puts_by pc|phone: the relay's times of the stored items of that device, ms
  grep ' POST /clip/put 200 ' "$work/relay.err" | awk -v key="${pc_key:0:8}" -v who="$1" \
    '(who == "pc") == ($NF == key) { print $1 }' | while read -r when; do date -d "$when" +%s%3N; done
}
put_count() { grep ' POST /clip/put 200 ' "$work/relay.err" | awk -v key="${pc_key:0:8}" -v who="$1" \
  '(who == "pc") == ($NF == key)' | wc -l; }

# Nothing is shared until the relay counts the PC present.
first_put() { test "$(put_count pc)" -ge 1; }
printf '%s' "warm-up-$RANDOM" | xclip -selection clipboard
wait_for 30 first_put || fail "the PC shares nothing"

stored() { test "$(put_count "$1")" -gt "$before"; }
seen() { test "$(page_text 'return window.__tileSeenAt;')" != 0; }

capture=()
for i in $(seq "$runs"); do
  before=$(put_count pc)
  started=$(now_ms)
  printf '%s' "bench-capture-$i-$RANDOM" | xclip -selection clipboard
  wait_for 60 stored pc || fail "capture $i never reached the relay"
  capture+=($(($(puts_by pc | tail -1) - started)))
done
echo "capture on the PC → item on the relay:  $(printf '%s\n' "${capture[@]}" | figures)"

# The tile's arrival as the page's own clock sees it.
page_text "window.__tileWanted = ''; window.__tileSeenAt = 0;
      new MutationObserver(() => {
        if (window.__tileWanted && !window.__tileSeenAt &&
            [...document.querySelectorAll('.tile')].some((t) => t.textContent.includes(window.__tileWanted)))
          window.__tileSeenAt = Date.now();
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
      return true;" >/dev/null
shown=()
for i in $(seq "$runs"); do
  # A random phase against the page's 5 s list tick, which a loop that waits
  # for each tile would otherwise lock onto.
  sleep "$(printf '0.%03d' $((RANDOM % 1000)))"
  sleep $((RANDOM % 5))
  marker="bench-tile-$i-$RANDOM"
  page_text "window.__tileWanted = '$marker'; window.__tileSeenAt = 0; return true;" >/dev/null
  before=$(put_count phone)
  "${phone[@]}" clip-share --text "$marker" >/dev/null 2>>"$work/phone.err" || fail "the phone could not share"
  wait_for 60 seen || fail "tile $i never showed"
  test "$(put_count phone)" -gt "$before" || fail "the relay logged no put of the phone"
  shown+=($(($(page_text 'return window.__tileSeenAt;') - $(puts_by phone | tail -1))))
done
echo "item on the relay → tile shown:         $(printf '%s\n' "${shown[@]}" | figures); the page lists every 5 s"
close_session
