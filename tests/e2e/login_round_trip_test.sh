#!/usr/bin/env bash
# The whole system on a real X display: quib-relay over TLS, the app (the test
# build, read and clicked through WebKitWebDriver) and quib-phone. Pair, ask
# for a login, get it on the clipboard and see it cleared, a login request and
# the link test at the same time (both answered), a pong too late for the link
# test, a declined request, the link test, unpairing; and no secret in any
# process's output.
#   tests/lib/scratch_session.sh tests/lib/display_session.sh \
#     tests/e2e/login_round_trip_test.sh build/bin build-automation/bin
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/wait.sh"
. "$here/../lib/webdriver.sh"
. "$here/../lib/relay_service.sh"
BIN=$(cd "${1:?folder of the shipped build}" && pwd)
AUTOMATION_BIN=$(cd "${2:?folder of the automation build}" && pwd)
. "$here/../lib/scratch_work.sh"
PASSWORD='demo-Gh-7f3k2Q'

start_relay "$work" "$BIN/quib-relay" || exit 1
pids+=($RELAY_PID)
export CURL_CA_BUNDLE=$RELAY_CA SSL_CERT_FILE=$RELAY_CA NODE_EXTRA_CA_CERTS=$RELAY_CA
relay_url="https://localhost:$RELAY_PORT"
"$BIN/quib-call" settings_save "{\"next\":{\"relay_url\":\"$relay_url\",\"clipboard_clear_secs\":2}}" >/dev/null
phone=("$repo/tools/phone/quib-phone" --relay "$relay_url" --state "$work/phone.json" --json)
"$repo/tools/phone/build.sh" >/dev/null

start_webdriver "$work/webdriver.log"
pids+=($WD_PID)
text_of() { page_text "const e = document.querySelector('$1'); return e ? e.textContent.trim() : '';"; }
page_says() { page_text 'return document.body.textContent;' | grep -qF -- "$1"; }
click_button() { page_text "const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '$1' || b.getAttribute('aria-label') === '$1');
                      if (!b) return 'missing'; b.click(); return 'clicked';"; }
ask() {  # types the query and asks
  page "const i = document.querySelector('input.query'); i.focus(); i.value = '$1';
        i.dispatchEvent(new Event('input', { bubbles: true })); return true;" >/dev/null
  click_button 'Ask my phone' >/dev/null
}
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
popup_hidden() { ! xdotool search --onlyvisible --name '^Quib Security$' >/dev/null 2>&1; }

echo "# pairing"
open_session "$AUTOMATION_BIN/quib-desktop" --automation
code_shown() { grep -qE '^[0-9A-Z]{4}-[0-9A-Z]{4}$' <<<"$(text_of .code)"; }
wait_for 20 code_shown
code=$(text_of .code)
check_match "the popup offers a pairing code" '[0-9A-Z]{4}-[0-9A-Z]{4}' "$code"
"${phone[@]}" pair "$(echo "$code" | tr 'A-Z' 'a-z')" >"$work/pair.jsonl" 2>"$work/pair.err"
sas=$(jq -r 'select(.event == "paired") | .sas' "$work/pair.jsonl")
wait_for 20 output_nonempty text_of .sas
check_match "the phone shows a six-digit comparison code" '[0-9]{6}' "$sas"
check "and the popup the same" "$sas" "$(text_of .sas)"
check "confirming" "clicked" "$(click_button 'Yes, it matches')"
wait_for 10 output_is true page 'return !!document.querySelector("input.query")'
check "the request view follows" "true" "$(page 'return !!document.querySelector("input.query")')"
check "the roster is stored" "master" "$("$BIN/quib-call" roster_load | jq -r 'fromjson | .[0].role')"

echo "# a login request, approved"
"${phone[@]}" --vault "$repo/tools/phone/demo-vault.json" serve --policy approve >"$work/serve.jsonl" 2>"$work/serve.err" &
serve=$!
pids+=($serve)
ask github
wait_for 20 page_says "octocat"
check "the approved login is shown" "yes" "$(page_says GitHub && page_says octocat && echo yes || echo no)"
check "the phone saw the query" "github" "$(jq -r 'select(.event == "request") | .query' "$work/serve.jsonl" | head -1)"
check "the password is on the clipboard" "$PASSWORD" "$(clipboard)"
check "the password is not shown in the page" "no" "$(page_says "$PASSWORD" && echo yes || echo no)"
wait_for 10 output_is "" clipboard
check "the clipboard is cleared after the delay" "" "$(clipboard)"
click_button Done >/dev/null

echo "# the hotkey in front of a browser tab"
click_button Close >/dev/null
wait_for 5 popup_hidden
# A window of a program named like a browser, showing a page's title.
cp "$BIN/quib-test-fields-window" "$work/firefox"
"$work/firefox" "(3) GitHub - Mozilla Firefox" >"$work/browser.out" 2>/dev/null &
pids+=($!)
wait_for 10 grep -q shown "$work/browser.out"
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name 'GitHub - Mozilla Firefox' | head -1)" 2>/dev/null
xdotool key ctrl+alt+f
asked_twice() { test "$(jq -r 'select(.event == "request") | .query' "$work/serve.jsonl" | wc -l)" -ge 2; }
wait_for 20 asked_twice
check "the phone is asked for the site the tab's title names" "github" \
  "$(jq -r 'select(.event == "request") | .query' "$work/serve.jsonl" | sed -n 2p)"
wait_for 20 page_says "octocat"
check "the popup comes back with the approved login" "shown" \
  "$(xdotool search --onlyvisible --name '^Quib Security$' >/dev/null && page_says octocat && echo shown || echo hidden)"
click_button Done >/dev/null

echo "# the hotkey in front of Chromium, reading its address"
a11y_enabled() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Get org.a11y.Status IsEnabled | tr -d '(<>,)'
}
click_button Settings >/dev/null
wait_for 5 page_says "Read the address from browsers"
page "const label = [...document.querySelectorAll('label')].find((l) => l.textContent === 'Read the address from browsers');
      label.querySelector('input').click(); return true;" >/dev/null
wait_for 5 output_is true sh -c '"$0" settings_load | jq .read_browser_addresses' "$BIN/quib-call"
check "ticking \"Read the address from browsers\" turns the desktop's accessibility support on" "true" "$(a11y_enabled)"
click_button Back >/dev/null
click_button Close >/dev/null
wait_for 5 popup_hidden
# A page on loopback under a host name of its own, with a title that names no
# site and a field that names another one.
node -e 'const server = require("http").createServer((q, r) => {
    r.writeHead(200, { "Content-Type": "text/html" });
    r.end("<!doctype html><title>Welcome</title><input autofocus value=\"github.com\">");
  });
  server.listen(0, "127.0.0.1", () => console.log(server.address().port));' >"$work/site.port" &
pids+=($!)
wait_for 5 test -s "$work/site.port"
site="bank.test:$(cat "$work/site.port")"
/usr/bin/chromium --no-sandbox --user-data-dir="$work/chromium" --no-first-run --no-default-browser-check \
  --password-store=basic --disable-gpu --host-resolver-rules="MAP bank.test 127.0.0.1" "http://$site/" \
  >"$work/chromium.out" 2>&1 &
chromium_pid=$!
pids+=($chromium_pid)
browser_window=$(xdotool search --sync --onlyvisible --name '^Welcome - Chromium$' | head -1)
xdotool windowactivate --sync "$browser_window" 2>/dev/null
wait_for 5 output_is "$browser_window" xdotool getactivewindow
xdotool key ctrl+alt+f
asked_thrice() { test "$(jq -r 'select(.event == "request") | .query' "$work/serve.jsonl" | wc -l)" -ge 3; }
wait_for 20 asked_thrice
check "the phone is asked for the site in Chromium's address field, not the one in the page" "$site" \
  "$(jq -r 'select(.event == "request") | .query' "$work/serve.jsonl" | sed -n 3p)"
wait_for 20 page_says "No login for “$site” on your phone."
check "and its answer comes back" "yes" "$(page_says "No login for “$site” on your phone." && echo yes || echo no)"
kill $chromium_pid
wait $chromium_pid 2>/dev/null

echo "# a login request and the link test at the same time"
kill $serve; wait $serve 2>/dev/null
# The phone takes its time over the login, so the link test runs while the
# request waits on the same mailbox; each must get its own answer.
"${phone[@]}" --vault "$repo/tools/phone/demo-vault.json" serve --policy approve --delay-ms 4000 \
  >"$work/both.jsonl" 2>>"$work/serve.err" &
serve=$!
pids+=($serve)
wait_for 10 grep -q '"event":"serving"' "$work/both.jsonl"
ask github
wait_for 20 grep -q '"event":"request"' "$work/both.jsonl"
click_button Settings >/dev/null
wait_for 5 page_says "Test link"
click_button 'Test link' >/dev/null
wait_for 20 page_says "Link is live ✓"
check "the link test hears its pong while a request waits" "yes" "$(page_says 'Link is live ✓' && echo yes || echo no)"
wait_for 20 grep -q '"event":"answered"' "$work/both.jsonl"
click_button Back >/dev/null
wait_for 20 page_says "octocat"
check "and the login answered meanwhile is shown" "yes" "$(page_says GitHub && page_says octocat && echo yes || echo no)"
check "the phone answered both" "pong-sent answered" \
  "$(jq -r 'select(.event == "pong-sent" or .event == "answered") | .event' "$work/both.jsonl" | sort -r | uniq | xargs)"
click_button Done >/dev/null

echo "# a pong after the link test's 8 seconds"
kill $serve; wait $serve 2>/dev/null
# The pong comes 9 s after the ping; a login request waiting meanwhile keeps
# the mailbox read, so the late pong does reach the page.
"${phone[@]}" --vault "$repo/tools/phone/demo-vault.json" serve --policy deny --delay-ms 15000 --pong-delay-ms 9000 \
  >"$work/late.jsonl" 2>>"$work/serve.err" &
serve=$!
pids+=($serve)
wait_for 10 grep -q '"event":"serving"' "$work/late.jsonl"
ask acme
wait_for 20 grep -q '"event":"request"' "$work/late.jsonl"
click_button Settings >/dev/null
wait_for 5 page_says "Test link"
click_button 'Test link' >/dev/null
wait_for 20 page_says "No reply — is Quib open on your phone?"
check "no pong within 8 s: no reply" "yes" "$(page_says 'No reply — is Quib open on your phone?' && echo yes || echo no)"
wait_for 20 grep -q '"event":"pong-sent"' "$work/late.jsonl"
wait_for 20 grep -q '"event":"answered"' "$work/late.jsonl"
check "the late pong does not turn it into a live link" "no" "$(page_says 'Link is live ✓' && echo yes || echo no)"
click_button Back >/dev/null
wait_for 20 page_says "Declined on your phone."
check "the request read past the late pong to its own answer" "yes" \
  "$(page_says 'Declined on your phone.' && echo yes || echo no)"
click_button Close >/dev/null

echo "# a declined request"
kill $serve; wait $serve 2>/dev/null
"${phone[@]}" --vault "$repo/tools/phone/demo-vault.json" serve --policy deny >>"$work/serve.jsonl" 2>>"$work/serve.err" &
serve=$!
pids+=($serve)
ask acme
wait_for 20 page_says "Declined on your phone."
check "a declined request says so" "yes" "$(page_says 'Declined on your phone.' && echo yes || echo no)"

echo "# settings"
click_button Settings >/dev/null
wait_for 5 page_says "Test link"
click_button 'Test link' >/dev/null
wait_for 15 page_says "Link is live ✓"
check "the link test reaches the phone" "yes" "$(page_says 'Link is live ✓' && echo yes || echo no)"
click_button 'Unpair this PC' >/dev/null
wait_for 10 code_shown
check "unpairing brings back the pairing view" "yes" "$(code_shown && echo yes || echo no)"
check "and clears the roster" '"[]"' "$("$BIN/quib-call" roster_load)"

echo "# secrets stay out of every output"
close_session
kill $serve 2>/dev/null; wait $serve 2>/dev/null
leaks=$(grep -lF -e "$PASSWORD" -e privateKey "$work"/*.log "$work"/*.jsonl "$work"/*.err "$work"/relay.out "$work"/relay.err 2>/dev/null)
check "no password or key in any output" "" "$leaks"

finish
