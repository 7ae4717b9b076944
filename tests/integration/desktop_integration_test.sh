#!/usr/bin/env bash
# The desktop integration on a real X server: the global hotkey and the
# foreground context (through AT-SPI), secret copying and clearing, the
# clipboard watcher and image placing. The core runs in quib-desktop-probe
# with the real services; xdotool, xclip and quib-test-x11-peer are the other
# programs; quib-test-fields-window is a GTK window with text fields.
# With the folder of the automation build, the last part checks the same
# wiring in quib-desktop itself, reading the page through WebKitWebDriver.
#   tests/lib/scratch_session.sh tests/lib/display_session.sh \
#     tests/integration/desktop_integration_test.sh build/bin [build-automation/bin]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/wait.sh"
. "$here/../lib/webdriver.sh"
BIN=$(cd "${1:?folder of the built programs}" && pwd)
AUTOMATION_BIN=${2:+$(cd "$2" && pwd)}
work=$(mktemp -d)
pids=()
probe_pid=
trap 'kill "${pids[@]}" $probe_pid 2>/dev/null; rm -rf "$work"' EXIT

# --- the probe: commands in, replies and events out -----------------------
start_probe() {
  [ -n "$probe_pid" ] && stop_probe
  rm -f "$work/in"
  mkfifo "$work/in"
  "$BIN/quib-desktop-probe" <"$work/in" >"$work/out" 2>"$work/err" &
  probe_pid=$!
  exec 7>"$work/in"
  wait_for 10 grep -q '^READY' "$work/out"
}
stop_probe() {
  echo '!quit' >&7
  exec 7>&-
  wait "$probe_pid" 2>/dev/null
  probe_pid=
}
lines() { wc -l <"$work/out"; }
call() {  # call COMMAND [JSON]: the reply, "ok JSON" or "error JSON"
  local before
  before=$(lines)
  echo "$1 ${2:-{\}}" >&7
  wait_for 10 sh -c "tail -n +$((before + 1)) '$work/out' | grep -q '^REPLY '"
  tail -n +$((before + 1)) "$work/out" | grep -m1 '^REPLY ' | cut -d' ' -f2-
}
register() {
  local before
  before=$(lines)
  echo "!register $1" >&7
  wait_for 5 sh -c "tail -n +$((before + 1)) '$work/out' | grep -q '^REGISTERED '"
  tail -n +$((before + 1)) "$work/out" | grep -m1 '^REGISTERED ' | cut -d' ' -f2
}
mark() { MARK=$(lines); }
# events since the mark, "NAME PAYLOAD" per line
events() { tail -n +$((MARK + 1)) "$work/out" | grep '^EVENT ' | cut -d' ' -f3-; }
event_count() { events | grep -c "^$1 " || true; }
events_at_least() { [ "$(event_count "$1")" -ge "$2" ]; }
wait_events() { wait_for "${3:-5}" events_at_least "$1" "$2"; }
payload() { events | grep "^$1 " | sed -n "${2:-1}p" | cut -d' ' -f2-; }

clip_out() { timeout 5 xclip -o -selection clipboard "$@" 2>/dev/null; }
copy_text() { printf '%s' "$1" | xclip -selection clipboard; }
copy_png() { xclip -selection clipboard -t image/png -i "$1"; }
pixels() { convert "$1" rgba:- | sha256sum | cut -d' ' -f1; }

# A window with text fields, in front; sets WIN.
show_fields() {  # show_fields PROGRAM TITLE [TEXT…]
  local program=$1 title=$2
  shift 2
  "$program" "$title" "$@" >"$work/fields.out" 2>/dev/null &
  FIELDS_PID=$!
  pids+=($FIELDS_PID)
  wait_for 10 grep -q shown "$work/fields.out"
  WIN=$(xdotool search --sync --onlyvisible --name "^$title\$" | head -1)
  xdotool windowactivate --sync "$WIN" 2>/dev/null
  wait_for 5 output_is "$WIN" xdotool getactivewindow
  sleep 0.2  # the accessibility bridge registers the window
}
close_fields() { kill "$FIELDS_PID" 2>/dev/null; wait "$FIELDS_PID" 2>/dev/null; }
# Presses the hotkey in the window in front; CONTEXT is the context it gave.
press_for_context() {
  mark
  xdotool key ctrl+alt+f
  wait_events quib://context 1 5
  CONTEXT=$(payload quib://context)
}

echo "# the global hotkey"
start_probe
check "start-up registers the stored hotkey without a warning" "" "$(cat "$work/err")"
show_fields "$BIN/quib-test-fields-window" "Notes"
mark
xdotool keydown ctrl+alt+f
wait_events quib://context 1
sleep 1.2  # past the keyboard's repeat delay
check "a key-down held for a while gives one hotkey event, then the window's context" \
  'quib://hotkey null|quib://context {"process":"quib-test-fields-window","title":"Notes","url":null}' \
  "$(events | paste -sd'|')"
mark
xdotool keyup ctrl+alt+f
sleep 0.5
check "releasing the keys gives nothing" "" "$(events)"
xdotool key Num_Lock
mark
xdotool key ctrl+alt+f
wait_events quib://hotkey 1
check "Num Lock does not stop the hotkey" 1 "$(event_count quib://hotkey)"
xdotool key Num_Lock

"$BIN/quib-test-x11-peer" grab Ctrl+Alt+P >"$work/peer.out" 2>&1 &
pids+=($!)
wait_for 5 grep -q grabbed "$work/peer.out"
check "set_hotkey with a combination another program holds falls back" 'ok "Ctrl+Alt+Backslash"' \
  "$(call set_hotkey '{"accel":"Ctrl+Alt+P"}')"
check "and stores the fallback" '"Ctrl+Alt+Backslash"' "$(call settings_load | cut -d' ' -f2- | jq -c .hotkey)"
mark
xdotool key ctrl+alt+p
xdotool key ctrl+alt+backslash
wait_events quib://hotkey 1
sleep 0.3
check "the fallback is the hotkey now" 1 "$(event_count quib://hotkey)"
check "an accelerator that does not parse is refused" false "$(register Ctrl+Alt+Nope)"
mark
xdotool key ctrl+alt+backslash
wait_events quib://hotkey 1
check "and the current grab stays" 1 "$(event_count quib://hotkey)"
check "set_hotkey with the registered accelerator returns it" 'ok "Ctrl+Alt+Backslash"' \
  "$(call set_hotkey '{"accel":"Ctrl+Alt+Backslash"}')"
check "settings_save moves the hotkey" 'ok null' \
  "$(call settings_save '{"next":{"hotkey":"Ctrl+Alt+F","clipboard_clear_secs":0}}')"
mark
xdotool key ctrl+alt+f
wait_events quib://hotkey 1
check "to the saved combination" 1 "$(event_count quib://hotkey)"
check "an accelerator with no key on the keymap is refused" false "$(register Ctrl+Alt+F24)"
"$BIN/quib-test-x11-peer" grab Ctrl+Alt+F >"$work/peer-free.out" 2>&1 &
peer_free=$!
wait_for 5 grep -q . "$work/peer-free.out"
check "and leaves no hotkey of ours held (another program can take the old one)" grabbed "$(cat "$work/peer-free.out")"
kill "$peer_free" 2>/dev/null
wait "$peer_free" 2>/dev/null
for _ in $(seq 20); do  # until the server has seen the peer go
  again=$(register Ctrl+Alt+F)
  [ "$again" = true ] && break
  sleep 0.1
done
check "the old one registers again" true "$again"

stop_probe
call_settings() { "$BIN/quib-call" settings_save "$1" >/dev/null; }
call_settings '{"next":{"hotkey":"Ctrl+Shift+Space","clipboard_clear_secs":0}}'
"$BIN/quib-test-x11-peer" grab Ctrl+Shift+Space >"$work/peer2.out" 2>&1 &
peer2=$!
pids+=($peer2)
wait_for 5 grep -q grabbed "$work/peer2.out"
start_probe
mark
xdotool key ctrl+alt+f
wait_events quib://hotkey 1
check "a stored hotkey held elsewhere at start-up gives Ctrl+Alt+F" 1 "$(event_count quib://hotkey)"
check "while the settings keep the stored choice" '"Ctrl+Shift+Space"' \
  "$("$BIN/quib-call" settings_load | jq -c .hotkey)"
stop_probe
"$BIN/quib-test-x11-peer" grab Ctrl+Alt+F >"$work/peer3.out" 2>&1 &
pids+=($!)
"$BIN/quib-test-x11-peer" grab Ctrl+Alt+Backslash >"$work/peer4.out" 2>&1 &
pids+=($!)
wait_for 5 grep -q grabbed "$work/peer4.out"
start_probe
check "with every fallback held, start-up warns and goes on" "[quib] warning: no global hotkey could be registered" \
  "$(cat "$work/err")"
stop_probe
kill "${pids[@]:1}" 2>/dev/null
call_settings '{"next":{"hotkey":"Ctrl+Alt+F","clipboard_clear_secs":0}}'
start_probe
close_fields

echo "# the foreground context"
show_fields "$BIN/quib-test-fields-window" "Log in" "https://www.example.com/login?next=%2F#top"
press_for_context
check "a full address gives the bare host" \
  '{"process":"quib-test-fields-window","title":"Log in","url":"example.com"}' "$CONTEXT"
close_fields
show_fields "$BIN/quib-test-fields-window" "Search" "how to bake bread" "intranet:8080"
press_for_context
check "a search phrase and a host without a dot give null" "null" "$(echo "$CONTEXT" | jq -c .url)"
close_fields
show_fields "$BIN/quib-test-fields-window" "Router" "" "192.168.1.10:8080/admin/status"
press_for_context
check "an IPv4 address with port and path gives address and port" '"192.168.1.10:8080"' \
  "$(echo "$CONTEXT" | jq -c .url)"
check "the context follows the hotkey event" "quib://hotkey quib://context" "$(events | cut -d' ' -f1 | paste -sd' ')"
xprop -id "$WIN" -remove _NET_WM_PID
press_for_context
check "without _NET_WM_PID the process is found through X-Resource" '"quib-test-fields-window"' \
  "$(echo "$CONTEXT" | jq -c .process)"
xprop -id "$WIN" -f _NET_WM_PID 32c -set _NET_WM_PID 4194304
press_for_context
check "a process that cannot be read gives an empty name but the title" '{"process":"","title":"Router","url":null}' \
  "$CONTEXT"
close_fields
show_fields "$BIN/quib-test-fields-window" "Checkout" --in-page "bank.example.com" "https://www.shop.example/cart"
press_for_context
check "a field inside the window's web page is passed over for the window's own" '"shop.example"' \
  "$(echo "$CONTEXT" | jq -c .url)"
close_fields
show_fields "$BIN/quib-test-fields-window" "Welcome" "" --in-page "bank.example.com"
press_for_context
check "and never taken, even when the window has no address of its own" "null" "$(echo "$CONTEXT" | jq -c .url)"
close_fields
show_fields "$BIN/quib-test-fields-window" "Start page" --combo "https://www.mozilla.org/en-US/"
press_for_context
check "an editable combo box is an address field (Firefox's)" '"mozilla.org"' "$(echo "$CONTEXT" | jq -c .url)"
close_fields
cp "$BIN/quib-test-fields-window" "$work/firefox-esr"
show_fields "$work/firefox-esr" "New Tab" ""
press_for_context
check "a browser with an empty address field gives null, process and title filled" \
  '{"process":"firefox-esr","title":"New Tab","url":null}' "$CONTEXT"
close_fields
xprop -root -remove _NET_ACTIVE_WINDOW
press_for_context
check "with no window in front, two empty texts and null" '{"process":"","title":"","url":null}' "$CONTEXT"

echo "# the browser's address, with the real Chromium"
a11y_enabled() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Get org.a11y.Status IsEnabled | tr -d '(<>,)'
}
set_a11y_enabled() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled "<$1>" >/dev/null
}
save_browser_addresses() {  # the page's way: the stored record with one member changed
  call settings_save "{\"next\":$(call settings_load | cut -d' ' -f2- | jq -c ".read_browser_addresses = $1")}"
}
check "reading browser addresses is off at first, and the desktop's accessibility support with it" "false false" \
  "$(call settings_load | cut -d' ' -f2- | jq -c .read_browser_addresses) $(a11y_enabled)"
check "ticking it" "ok null" "$(save_browser_addresses true)"
check "turns the accessibility support on" "true" "$(a11y_enabled)"
check "and leaves the screen reader alone" "false" \
  "$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.freedesktop.DBus.Properties.Get org.a11y.Status ScreenReaderEnabled | tr -d '(<>,)')"
# Pages on loopback under host names of their own; no title names a site.
mkdir -p "$work/site"
echo '<!doctype html><title>Welcome</title><h1>Hello</h1>' >"$work/site/welcome.html"
echo '<!doctype html><title>Your details</title><label>Site <input autofocus value="bank.example.com"></label>' \
  >"$work/site/details.html"
echo '<!doctype html><title>Please fill in</title><label>Site <input autofocus value="bank.example.com"></label>' \
  >"$work/site/fill-in.html"
node -e 'const http = require("http"), fs = require("fs"), path = require("path");
  const server = http.createServer((q, r) => fs.readFile(path.join(process.argv[1], path.basename(q.url)), (e, d) => {
    r.writeHead(e ? 404 : 200, { "Content-Type": "text/html" });
    r.end(e ? "" : d);
  }));
  server.listen(0, "127.0.0.1", () => console.log(server.address().port));' "$work/site" >"$work/site.port" &
pids+=($!)
wait_for 5 test -s "$work/site.port"
site_port=$(cat "$work/site.port")
chromium=(/usr/bin/chromium --no-sandbox --user-data-dir="$work/chromium" --no-first-run --no-default-browser-check
  --password-store=basic --disable-gpu --host-resolver-rules="MAP bank.test 127.0.0.1, MAP intranet 127.0.0.1")
show_page() {  # show_page URL TITLE: in a new Chromium window (the first starts the browser), in front
  "${chromium[@]}" --new-window "$1" >>"$work/chromium.log" 2>&1 &
  pids+=($!)
  chromium_pid=${chromium_pid:-$!}
  # A starting Chromium may show, retitle and replace windows meanwhile:
  # look again on every try.
  wait_for 20 bring_to_front "$2 - Chromium"
}
bring_to_front() {  # bring_to_front NAME: the visible window of that name in front; sets WIN
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
  [ -n "$id" ] && xdotool windowactivate --sync "$id" >/dev/null 2>&1
  [ -n "$id" ] && [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ] && WIN=$id
}
show_page "http://bank.test:$site_port/welcome.html" "Welcome"
press_for_context
check "Chromium started after that shows its address at the first press" \
  "{\"process\":\"chromium\",\"title\":\"Welcome - Chromium\",\"url\":\"bank.test:$site_port\"}" "$CONTEXT"
show_page "http://bank.test:$site_port/details.html" "Your details"
press_for_context
check "a page whose field holds another site's name does not change it" "\"bank.test:$site_port\"" \
  "$(echo "$CONTEXT" | jq -c .url)"
show_page "http://intranet:$site_port/fill-in.html" "Please fill in"
press_for_context
check "nor is that field taken when the address has no host" "null" "$(echo "$CONTEXT" | jq -c .url)"
check "unticking it" "ok null" "$(save_browser_addresses false)"
check "turns the support it turned on back off" "false" "$(a11y_enabled)"
set_a11y_enabled true
save_browser_addresses true >/dev/null
save_browser_addresses false >/dev/null
check "support the desktop turned on stays on" "true" "$(a11y_enabled)"
set_a11y_enabled false
kill "$chromium_pid"
wait "$chromium_pid" 2>/dev/null

echo "# copying a secret and clearing it (1 second)"
now_ms() { date +%s%3N; }
clipboard_text_empty() { clip_out -t TARGETS | grep -qx UTF8_STRING && [ -z "$(clip_out)" ]; }
image_offered() { clip_out -t TARGETS | grep -qx image/png; }
# at_least_ms SINCE MS: "yes" when at least MS milliseconds passed since SINCE
# (a clear is found by polling, never before it happened, so only a clear that
# came too early can fail this).
at_least_ms() { local took=$(($(now_ms) - $1)); [ "$took" -ge "$2" ] && echo yes || echo "no: after $took ms"; }
mark
copied=$(now_ms)
check "copy_secret answers null" "ok null" "$(call copy_secret '{"value":"hunter2"}')"
check "the secret is on the clipboard" "hunter2" "$(clip_out)"
check "beside the password manager hint" "secret" "$(clip_out -t x-kde-passwordManagerHint)"
check "which TARGETS offers" "x-kde-passwordManagerHint" "$(clip_out -t TARGETS | grep -x x-kde-passwordManagerHint)"
wait_for 10 clipboard_text_empty
check "after the delay a paste gives an empty text" "" "$(clip_out | od -An -c | tr -d ' ')"
check "not before the delay" yes "$(at_least_ms "$copied" 1000)"
check "and the empty text is no secret" "" "$(clip_out -t TARGETS | grep -x x-kde-passwordManagerHint)"
# The same text twice: the first copy's clear would find its own text still
# there, so only the newer copy's claim on the clear keeps it.
call copy_secret '{"value":"the-password"}' >/dev/null
sleep 0.6  # the second copy lands within the first one's delay
again=$(now_ms)
call copy_secret '{"value":"the-password"}' >/dev/null
wait_for 10 clipboard_text_empty
check "a second copy of the same text moves the clear to one delay after it" yes "$(at_least_ms "$again" 1000)"
# What must not happen has no moment to wait for: these wait out twice the delay.
call copy_secret '{"value":"s3cret"}' >/dev/null
copy_text "the user's own text"
sleep 2
check "text the user copied meanwhile stays" "the user's own text" "$(clip_out)"
convert -size 20x10 xc:red PNG32:"$work/red.png"
call copy_secret '{"value":"s3cret"}' >/dev/null
copy_png "$work/red.png"
wait_for 10 clipboard_text_empty
check "an image the user copied meanwhile is cleared" "no image" "$(image_offered && echo image || echo no image)"

echo "# reading from a slow clipboard owner"
"$BIN/quib-test-x11-peer" answer-late stale fresh >"$work/late.out" 2>&1 &
late_peer=$!
pids+=($late_peer)
wait_for 5 grep -q owned "$work/late.out"
mark
printf '!read\n!read\n!read\n' >&7
reads() { tail -n +$((MARK + 1)) "$work/out" | grep '^READ '; }
three_reads() { [ "$(reads | wc -l)" -ge 3 ]; }
wait_for 15 three_reads
check "a read the owner answers too late gives nothing, and its late answer is not taken for the next read's" \
  'READ null|READ "fresh"|READ "fresh"' "$(reads | paste -sd'|')"
kill "$late_peer" 2>/dev/null

echo "# the clipboard watcher"
# What must not be reported is followed by a text that must: the watcher
# reports in order, so once that text is in, anything before it would be too.
copy_and_wait() {  # copy_and_wait TEXT COUNT: copies the text, waits for COUNT reports since the mark
  copy_text "$1"
  wait_events quib://clip-capture "$2"
}
copy_text "before"
# xclip may take the clipboard only after it has returned.
before_owned() { test "$(clip_out)" = before; }
wait_for 5 before_owned
mark
call clip_watch_start >/dev/null
copy_and_wait A 1
copy_and_wait B 2
copy_and_wait A 3
copy_text A
copy_and_wait "end of the repeats" 4
check "text present at start is not reported; A, B, A are, the repeat is not" \
  'quib://clip-capture {"kind":"text","text":"A"}|quib://clip-capture {"kind":"text","text":"B"}|quib://clip-capture {"kind":"text","text":"A"}|quib://clip-capture {"kind":"text","text":"end of the repeats"}' \
  "$(events | paste -sd'|')"
mark
call copy_secret '{"value":"watched-secret"}' >/dev/null
wait_for 10 clipboard_text_empty
copy_and_wait "after the clear" 1
check "the program's own secret and the clear's empty text are never reported" \
  'quib://clip-capture {"kind":"text","text":"after the clear"}' "$(events)"
convert -size 600x400 xc: +noise Random PNG32:"$work/noise.png"
mark
copy_png "$work/noise.png"
wait_events quib://clip-capture 1
payload quib://clip-capture | jq -r .imageB64 | base64 -d >"$work/captured.png"
check "an image is reported as an RGBA PNG (here sent in INCR chunks)" "PNG 600x400 8-bit sRGBA $(pixels "$work/noise.png")" \
  "$(identify -format '%m %wx%h %z-bit %[channels]' "$work/captured.png" 2>/dev/null | sed 's/srgba/sRGBA/') $(pixels "$work/captured.png")"
copy_png "$work/noise.png"
copy_and_wait "between" 2
check "the same image again is not reported" "image text" \
  "$(events | cut -d' ' -f2- | jq -r .kind | paste -sd' ')"
copy_png "$work/noise.png"
wait_events quib://clip-capture 3
check "after a text in between it is reported again" "text image" \
  "$(events | tail -n2 | cut -d' ' -f2- | jq -r .kind | paste -sd' ')"
convert -size 2048x1537 xc:blue PNG32:"$work/large.png"
mark
copy_png "$work/large.png"
copy_and_wait "after the large image" 1
check "an image above 12 MiB of pixels is not reported" 'quib://clip-capture {"kind":"text","text":"after the large image"}' \
  "$(events)"
mark
"$BIN/quib-test-x11-peer" own --text "caption" --png "$work/red.png" >"$work/own.out" &
pids+=($!)
wait_events quib://clip-capture 1
copy_and_wait "after the caption" 2
check "a copy of a text and an image is reported as the text" \
  'quib://clip-capture {"kind":"text","text":"caption"}|quib://clip-capture {"kind":"text","text":"after the caption"}' \
  "$(events | paste -sd'|')"
mark
"$BIN/quib-test-x11-peer" own --text "from-another-password-manager" --secret >"$work/own-secret.out" &
pids+=($!)
wait_for 5 grep -q "hint asked" "$work/own-secret.out"
copy_and_wait "after the secret" 1
check "a text another program marks as a secret is never reported" \
  'quib://clip-capture {"kind":"text","text":"after the secret"}' "$(events)"
call clip_watch_start >/dev/null
mark
echo 'clip_watch_stop {}' >&7
echo 'clip_watch_start {}' >&7
replies_since_mark() { [ "$(tail -n +$((MARK + 1)) "$work/out" | grep -c '^REPLY ')" -ge "$1" ]; }
wait_for 10 replies_since_mark 2
copy_and_wait "after restart" 1
copy_and_wait "after restart, again" 2
sleep 0.4  # a second watcher's reports need not come in order with the first one's
check "a stop followed at once by a start leaves one watcher" 2 "$(event_count quib://clip-capture)"
call clip_watch_stop >/dev/null
mark
copy_text "unwatched"
sleep 0.5  # nothing is left to report it, so there is nothing to wait for
check "and the next stop reaches it" "" "$(events)"
check "a stop without a watcher does nothing" "ok null" "$(call clip_watch_stop)"

echo "# placing an image"
convert -size 8x8 xc:gray PNG8:"$work/palette.png"
convert -size 8x8 xc:gray -type Grayscale PNG:"$work/grey.png"
convert -size 8x8 xc:orange PNG24:"$work/rgb.png"
for kind in palette grey rgb; do
  check "a $kind PNG is refused" 'error {"kind":"other","message":"bad png"}' \
    "$(call clip_place_image "{\"pngB64\":\"$(base64 -w0 "$work/$kind.png")\"}")"
done
check "text that is not Base64 is refused" 'error {"kind":"other","message":"bad png"}' \
  "$(call clip_place_image '{"pngB64":"not base64!"}')"
convert -size 30x20 gradient:red-blue -alpha set -channel A -evaluate set 50% PNG32:"$work/rgba.png"
check "an RGBA PNG is placed" "ok null" "$(call clip_place_image "{\"pngB64\":\"$(base64 -w0 "$work/rgba.png")\"}")"
clip_out -t image/png >"$work/placed.png"
check "and reads back through xclip with the same pixels" "$(pixels "$work/rgba.png")" "$(pixels "$work/placed.png")"
check "a large one too (served in INCR chunks)" "ok null" \
  "$(call clip_place_image "{\"pngB64\":\"$(base64 -w0 "$work/noise.png")\"}")"
clip_out -t image/png >"$work/placed-noise.png"
check "with the same pixels" "$(pixels "$work/noise.png")" "$(pixels "$work/placed-noise.png")"
# What another device shares: up to 3 MiB of Base64, far more once decoded.
convert -size 4000x3000 gradient:navy-white PNG32:"$work/screenshot.png"
check "a 4000 x 3000 screenshot (48 MB of pixels) is placed" "ok null" \
  "$(call clip_place_image "{\"pngB64\":\"$(base64 -w0 "$work/screenshot.png")\"}")"
clip_out -t image/png >"$work/placed-screenshot.png"
check "with the same pixels" "$(pixels "$work/screenshot.png")" "$(pixels "$work/placed-screenshot.png")"

stop_probe

if [ -n "$AUTOMATION_BIN" ]; then
  echo "# in the desktop program, as the page sees it"
  seen_names() { page 'return (window.__seen || []).map((e) => e[0]).join(" ");' | jq -r .; }
  start_webdriver "$work/webdriver.log"
  pids+=($WD_PID)
  open_session "$AUTOMATION_BIN/quib-desktop" --automation
  wait_for 10 output_is '"function"' page 'return typeof window.__quibEvent'
  record_events
  # The first start shows the popup (no phone yet); the window manager keeps
  # it in front until it is hidden.
  post_command '{cmd: "hide_popup", args: {}}' >/dev/null
  show_fields "$BIN/quib-test-fields-window" "Checkout" "https://www.shop.example/cart"
  page 'window.__seen = []; return true;' >/dev/null
  xdotool key ctrl+alt+f
  context_seen() { seen_names | grep -q context; }
  wait_for 5 context_seen
  check "the hotkey reaches the page, then the context" "quib://hotkey quib://context" "$(seen_names)"
  check "with the window that was in front" \
    '{"process":"quib-test-fields-window","title":"Checkout","url":"shop.example"}' \
    "$(page 'return window.__seen.find((e) => e[0] === "quib://context")[1];' | jq -S -c .)"
  close_fields
  check "copy_secret from the page" '{"ok":true,"value":null}' \
    "$(post_command '{cmd: "copy_secret", args: {value: "from-the-page"}}')"
  check "puts the text on the clipboard" "from-the-page" "$(clip_out)"
  close_session
fi
finish
