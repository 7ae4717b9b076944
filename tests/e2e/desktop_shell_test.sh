#!/usr/bin/env bash
# The desktop program on a real X display: the popup window, the page in it,
# the tray over D-Bus, single instance, hiding, focus loss and quitting.
# The page is read through WebKitWebDriver, which drives the test build of the
# program (the only one that allows automation).
#   tests/lib/scratch_session.sh tests/lib/display_session.sh \
#     tests/e2e/desktop_shell_test.sh build/bin build-automation/bin ARTIFACTS-DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/wait.sh"
. "$here/../lib/webdriver.sh"
BIN=$(cd "${1:?folder of the shipped build}" && pwd)
AUTOMATION_BIN=$(cd "${2:?folder of the automation build}" && pwd)
ARTIFACTS=${3:-$(mktemp -d)}
mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT

# --- helpers ---------------------------------------------------------------
popup_visible() { xdotool search --onlyvisible --name '^Quib Security$' >/dev/null 2>&1; }
popup_hidden() { ! popup_visible; }
popup_geometry() {
  local id
  id=$(xdotool search --onlyvisible --name '^Quib Security$' | head -1)
  xdotool getwindowgeometry "$id" | tr -d '\n' | sed -E 's/.*Position: ([0-9-]+),([0-9-]+).*Geometry: ([0-9]+x[0-9]+).*/\1,\2 \3/'
}
tray_names() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -o "org.kde.StatusNotifierItem-[0-9-]*"; }
tray_call() {  # tray_call PID PATH METHOD ARGS…
  local pid=$1 path=$2 method=$3
  shift 3
  gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" --object-path "$path" --method "$method" -- "$@"
}
menu_labels() { tray_call "$1" /MenuBar com.canonical.dbusmenu.GetLayout 0 -1 '@as []' |
  grep -oE "'(label|type)': <'[^']*'>" | sed -E "s/'label': <'(.*)'>/\1/; s/'type': <'separator'>/---/" | paste -sd '|'; }
menu_click() { tray_call "$1" /MenuBar com.canonical.dbusmenu.Event "$2" clicked '<"">' 0 >/dev/null; }

# --- the test build, driven through WebDriver -----------------------------
echo "# first start without a roster"
xdotool mousemove 1000 700
start_webdriver "$work/webdriver.log"
pids+=($WD_PID)
session=$(new_session "$AUTOMATION_BIN/quib-desktop" --automation)
WD_SESSION=$(echo "$session" | jq -r .value.sessionId)
check_prefix "a WebDriver session drives the test build" "quib-desktop" "$(echo "$session" | jq -r .value.capabilities.browserName)"
app=$(pgrep -n -f "$AUTOMATION_BIN/quib-desktop")
wait_for 10 popup_visible
check "the popup opens at once, 8 px above the pointer and centred on it" "796,126 408x566" "$(popup_geometry)"
check "the page is served from the app's origin" '"quib://app/index.html"' "$(wd GET "/session/$WD_SESSION/url" | jq -c .value)"
pairing_code() { page 'const c = document.querySelector(".code"); return c ? c.textContent : null;' | jq -r .; }
has_pairing_code() { grep -qE '^[0-9A-Z]{4}-[0-9A-Z]{4}$' <<<"$(pairing_code)"; }
wait_for 10 has_pairing_code
check "without a roster the page offers pairing, with a code made through the core" "yes" \
  "$(has_pairing_code && echo yes || echo "no: $(pairing_code)")"
check "the device key it offers is the stored one" "$("$BIN/quib-call" device_public_key)" \
  "$(page_async 'window.webkit.messageHandlers.quib.postMessage(JSON.stringify({cmd: "device_public_key", args: {}})).then((a) => done(JSON.parse(a).value));' | jq -c .)"
check "the document title" '"Quib Security"' "$(page 'return document.title')"
# Record every event the core delivers from here on.
record_events

echo "# the tray"
check "one tray item on the bus" "org.kde.StatusNotifierItem-$app-1" "$(tray_names)"
check "the menu in its order, status greyed" "Not paired|---|Get a password…|Settings…|Lock|---|Check for updates|Quit Quib" \
  "$(menu_labels "$app")"
check "the status line is not available" "false" \
  "$(tray_call "$app" /MenuBar com.canonical.dbusmenu.GetProperty 1 enabled | grep -oE 'true|false')"
check "the tooltip" "Quib Security" "$(tray_call "$app" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
  org.kde.StatusNotifierItem ToolTip | grep -oE "'Quib Security'" | tr -d "'")"
tray_call "$app" /StatusNotifierItem org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_for 5 output_is '[["quib://view","home"]]' seen_events
check "a left click shows the popup and sends the view home" '[["quib://view","home"]]' "$(seen_events)"
clear_events
menu_click "$app" 4
wait_for 5 output_is '[["quib://view","settings"]]' seen_events
check "Settings… sends the view settings" '[["quib://view","settings"]]' "$(seen_events)"
clear_events
menu_click "$app" 5
wait_for 5 popup_hidden
check "Lock sends the lock event and hides the popup" '[["quib://lock",null]] hidden' \
  "$(seen_events) $(popup_hidden && echo hidden || echo shown)"
menu_click "$app" 1
check "choosing the status line does nothing" "[] hidden" \
  "$(clear_events; sleep 0.3; seen_events) $(popup_hidden && echo hidden || echo shown)"

echo "# a second launch"
xdotool mousemove 100 50
timeout 20 "$AUTOMATION_BIN/quib-desktop" >/dev/null 2>&1
check "the second process exits 0" 0 "$?"
wait_for 5 popup_visible
check "the running popup is shown at the pointer instead" "8,8 408x566" "$(popup_geometry)"
check "still one tray item" "org.kde.StatusNotifierItem-$app-1" "$(tray_names)"

echo "# the page's link to the core"
check "a command answers through the bridge" '{"ok":true,"value":null}' \
  "$(post_command '{cmd: "set_tray_status", args: {text: "Linked to My phone"}}')"
check "set_tray_status changes the menu's first line" "Linked to My phone" "$(menu_labels "$app" | cut -d'|' -f1)"
check "an unknown command gets the bridge's text" '{"ok":false,"error":"Command reset not found"}' \
  "$(post_command '{cmd: "reset", args: {}}')"
check "a bad argument gets the bridge's text" \
  '{"ok":false,"error":"invalid args `after` for command `relay_recv`: invalid value: integer `-1`, expected u64"}' \
  "$(post_command '{cmd: "relay_recv", args: {mailboxId: "m", after: -1}}')"
check "the version query" '"1.0.0"' \
  "$(page_async 'window.webkit.messageHandlers.quibHost.postMessage("version").then(done);' | jq -r .)"
check "the visibility query" 'true' \
  "$(page_async 'window.webkit.messageHandlers.quibHost.postMessage("visible").then(done);' | jq -r .)"

echo "# what the page may not do"
check "an inline script is refused by the Content Security Policy" "true" \
  "$(page 'const s = document.createElement("script"); s.textContent = "window.__inline = 1;";
           document.body.appendChild(s); return window.__inline === undefined;')"
page 'window.location.href = "https://example.com/"; return true;' >/dev/null
sleep 0.5
check "navigation away from the app is refused" '"quib://app/index.html"' "$(wd GET "/session/$WD_SESSION/url" | jq -c .value)"
check "a script's window.open gives no window" "null" "$(page 'return window.open("quib://app/index.html")')"

echo "# focus and closing"
clear_events
xmessage -name other-program -geometry +1200+900 "another program" >/dev/null 2>&1 &
other=$!
pids+=($other)
wait_for 5 xdotool search --onlyvisible --classname other-program
xdotool windowfocus "$(xdotool search --onlyvisible --classname other-program | head -1)" 2>/dev/null
wait_for 5 output_is '[["quib://blur",null]]' seen_events
check "losing the focus sends blur and nothing else" '[["quib://blur",null]]' "$(seen_events)"
check "the popup stays shown" "shown" "$(popup_visible && echo shown || echo hidden)"
kill $other
tray_call "$app" /StatusNotifierItem org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_for 5 popup_visible
sleep 0.5
import -window root "$ARTIFACTS/popup.png" 2>/dev/null
wmctrl -c 'Quib Security'
wait_for 5 popup_hidden
check "a close request (Alt+F4) hides the popup" "hidden" "$(popup_hidden && echo hidden || echo shown)"
check "and the program keeps running" "running" "$(kill -0 "$app" 2>/dev/null && echo running || echo gone)"
close_session

# --- the shipped build, started directly ----------------------------------
echo "# the shipped build with a roster"
wait_for 10 output_is "" tray_names
"$BIN/quib-call" roster_save '{"json":"[{\"role\":\"master\"}]"}' >/dev/null
rm -f "$XDG_CONFIG_HOME/autostart/com.quibsecurity.desktop.desktop"
# Started where core files are allowed, to see that it turns them off.
(ulimit -c unlimited && exec "$BIN/quib-desktop") >"$work/desktop.out" 2>"$work/desktop.err" &
shipped=$!
pids+=($shipped)
wait_for 10 output_nonempty tray_names
sleep 1
check "a paired PC starts in the tray with the popup hidden" "hidden" "$(popup_hidden && echo hidden || echo shown)"
core_limits() {  # the core-file limits (soft hard) of the process and its descendants, one line each
  local pid
  for pid in $1 $(pgrep -P "$1") $(for c in $(pgrep -P "$1"); do pgrep -P "$c"; done); do
    awk '/^Max core file size/ { print $5, $6 }' "/proc/$pid/limits"
  done
}
check "the program allows itself no core file" "0 0" "$(core_limits "$shipped" | head -1)"
check "nor do the web processes it starts" "0 0" "$(core_limits "$shipped" | tail -n +2 | sort -u | paste -sd'|')"
check "start_on_login writes the autostart entry" "Exec=$BIN/quib-desktop" \
  "$(grep '^Exec=' "$XDG_CONFIG_HOME/autostart/com.quibsecurity.desktop.desktop" 2>/dev/null)"
menu_click "$shipped" 8
wait $shipped
check "Quit Quib ends the program with status 0" 0 "$?"
check "and removes the tray item" "" "$(tray_names)"
check "without a tray host it says once how the popup is still reached" \
  "1 [quib] warning: this desktop shows no tray icons (no StatusNotifierItem host)" \
  "$(grep -c 'no tray icons' "$work/desktop.err") $(grep -o '^\[quib\] warning: this desktop shows no tray icons ([^)]*)' "$work/desktop.err")"

echo "# a tray host that starts after the program"
"$BIN/quib-desktop" >"$work/desktop.out" 2>"$work/desktop.err" &
shipped=$!
pids+=($shipped)
wait_for 10 output_nonempty tray_names
"$BIN/quib-test-sni-watcher" >"$work/watcher.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q "org.kde.StatusNotifierItem-$shipped-1" "$work/watcher.out"
check "the item registers with the watcher that appears" "registered org.kde.StatusNotifierItem-$shipped-1" \
  "$(head -1 "$work/watcher.out")"
menu_click "$shipped" 8
wait $shipped

echo "# a tray host already running"
"$BIN/quib-desktop" >"$work/desktop.out" 2>"$work/desktop.err" &
shipped=$!
pids+=($shipped)
wait_for 10 grep -q "org.kde.StatusNotifierItem-$shipped-1" "$work/watcher.out"
# A second registration would be on its way once the program has answered a
# call, and printed once the watcher has answered one after it.
gdbus call --session --dest "org.kde.StatusNotifierItem-$shipped-1" --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Id >/dev/null
gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher ProtocolVersion >/dev/null
check "the item registers once with a watcher already running" 1 \
  "$(grep -c "StatusNotifierItem-$shipped-1\$" "$work/watcher.out")"
menu_click "$shipped" 8
wait $shipped

echo "# the shipped build asked to be driven"
# WebKitWebDriver starts the program and asks it for a session; the shipped
# build never answers, so the driver holds the request open. A build that
# allowed automation would give the session within seconds.
curl -s --max-time 20 -X POST "http://127.0.0.1:$WD_PORT/session" -H 'Content-Type: application/json' \
  -d "$(jq -n --arg b "$BIN/quib-desktop" \
    '{capabilities: {alwaysMatch: {"webkitgtk:browserOptions": {binary: $b, args: ["--automation"]}}}}')" \
  >"$work/shipped-session.json" &
asking=$!
wait_for 20 output_nonempty tray_names
driven=$(tray_names | sed -E 's/.*-([0-9]+)-1$/\1/')
check "the shipped build started by WebKitWebDriver runs" "$BIN/quib-desktop --automation" \
  "$(tr '\0' ' ' <"/proc/$driven/cmdline" 2>/dev/null | sed 's/ $//')"
wait $asking
check "and gives it no session" "" "$(jq -r '.value.sessionId // empty' "$work/shipped-session.json" 2>/dev/null)"
menu_click "$driven" 8
wait_for 10 output_is "" tray_names

# --- a locked keyring at start-up -----------------------------------------
echo "# a locked keyring at start-up"
# The keyring's prompter shows its dialog on this display.
dbus-update-activation-environment DISPLAY
prompt_window() { xdotool search --onlyvisible --name '^Unlock Login Keyring$' | head -1; }
answer_prompt() {  # answer_prompt KEYS…: focus the keyring's dialog and type
  local id
  id=$(prompt_window)
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
  "$@"
}
header_name() { page 'const n = document.querySelector(".header .name"); return n ? n.textContent : null;' | jq -r .; }
"$BIN/quib-call" roster_save '{"json":"[{\"role\":\"master\",\"label\":\"My phone\",\"deviceId\":\"0123456789abcdef\"}]"}' >/dev/null
"$BIN/quib-call" settings_save '{"next":{"hotkey":"Ctrl+Alt+P","start_on_login":false}}' >/dev/null
rm -f "$XDG_CONFIG_HOME/autostart/com.quibsecurity.desktop.desktop"
dbus-send --session --dest=org.freedesktop.secrets --type=method_call /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login
open_session "$AUTOMATION_BIN/quib-desktop" --automation
wait_for 10 output_nonempty prompt_window
check "the desktop's own unlock dialog opens at start" "yes" "$(test -n "$(prompt_window)" && echo yes || echo no)"
wait_for 10 output_is "Your keyring is locked" header_name
check "the popup says the keyring is locked instead of offering to pair" "Your keyring is locked" "$(header_name)"
check "the sign-in start is left as the user chose" "absent" \
  "$(test -e "$XDG_CONFIG_HOME/autostart/com.quibsecurity.desktop.desktop" && echo present || echo absent)"
answer_prompt xdotool key Escape
wait_for 10 output_is true page 'return document.body.textContent.includes("The keyring is still locked.")'
check "a dismissed dialog leaves the way to try again" "true" \
  "$(page 'return [...document.querySelectorAll("button")].some((b) => b.textContent === "Try again")')"
page '[...document.querySelectorAll("button")].find((b) => b.textContent === "Try again").click(); return true;' >/dev/null
wait_for 10 output_nonempty prompt_window
answer_prompt xdotool type --delay 20 scratch
answer_prompt xdotool key Return
wait_for 10 output_is "Quib" header_name
check "once unlocked the paired PC shows the request view" "Quib" "$(header_name)"
record_events
xdotool key ctrl+alt+p
wait_for 5 output_is true page 'return window.__seen.some(([name]) => name === "quib://hotkey")'
check "and the stored hotkey is registered" "true" "$(page 'return window.__seen.some(([name]) => name === "quib://hotkey")')"
check "the sign-in start still follows the stored choice" "absent" \
  "$(test -e "$XDG_CONFIG_HOME/autostart/com.quibsecurity.desktop.desktop" && echo present || echo absent)"
close_session

# --- the shipped page view with a test's hands on it ----------------------
echo "# what the shipped page view refuses"
mkfifo "$work/host.in"
"$BIN/quib-test-page-host" <"$work/host.in" >"$work/host.out" 2>"$work/host.err" &
pids+=($!)
exec 8>"$work/host.in"
host_lines() { grep -c "^$1" "$work/host.out"; }
host_answers() { grep -c '^RESULT \|^ERROR ' "$work/host.out"; }
more_answers_than() { [ "$(host_answers)" -gt "$1" ]; }
host_js() {  # host_js BODY: the page's answer to the script, as JSON
  local before
  before=$(host_answers)
  echo "js ${1//$'\n'/ }" >&8  # one line each
  wait_for 10 more_answers_than "$before"
  grep '^RESULT \|^ERROR ' "$work/host.out" | tail -n1 | cut -d' ' -f2-
}
wait_for 20 grep -q '^LOADED quib://app/index.html' "$work/host.out"
# A link over the whole page that asks for a new window, clicked by the mouse:
# a user's gesture, which the engine's own pop-up blocking lets through.
host_js 'const a = document.createElement("a"); a.href = "quib://app/index.html"; a.target = "_blank";
  a.style.cssText = "position:fixed;inset:0;display:block;z-index:2147483647;background:#fff";
  a.addEventListener("click", () => { window.__clicked = true; }); document.body.appendChild(a); return true;' >/dev/null
host_window=$(xdotool search --sync --onlyvisible --name '^Quib page host$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$host_window")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
clicked() { [ "$(host_js 'return window.__clicked === true')" = true ]; }
wait_for 10 clicked
wait_for 10 grep -q '^NEW-WINDOW' "$work/host.out"
check "a click on a target=_blank link asks for a new window" 1 "$(host_lines NEW-WINDOW)"
# The engine asks for a view in the same order as it runs the next script.
still_at=$(host_js 'return location.href')
check "which is refused: no view is asked for, the page stays" '0 "quib://app/index.html"' "$(host_lines CREATE) $still_at"
ask_core='return window.webkit.messageHandlers.quib.postMessage(JSON.stringify({cmd: "device_public_key", args: {from: "PAGE"}}))
  .then((answer) => "answered " + answer, (error) => "refused: " + error.message);'
check "the app's page reaches the core" '"answered {\"ok\":true,\"value\":null}"' "$(host_js "${ask_core/PAGE/app}")"
echo foreign >&8
wait_for 20 grep -q '^LOADED https://elsewhere.example/' "$work/host.out"
check "a page that is not the app's is answered \"not allowed\"" '"refused: not allowed"' "$(host_js "${ask_core/PAGE/elsewhere}")"
check "and its call never reaches the core" 0 "$(grep -c '"from":"elsewhere"' "$work/host.out")"
echo quit >&8
exec 8>&-

finish
