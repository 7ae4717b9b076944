#!/usr/bin/env bash
# Clipboard sync through the whole system on a real X display: quib-relay over
# TLS, the app (the test build, read and clicked through WebKitWebDriver) and
# quib-phone as the other device of the group. The phone hands over the group,
# texts and images go both ways sealed, a placed tile does not come back, an
# oversized text is told as unsynced, and neither the app's own password nor
# a text another password manager marks as secret is ever shared; no clipboard
# content shows up in the relay's log or any other output.
#   tests/lib/scratch_session.sh tests/lib/display_session.sh \
#     tests/e2e/clipboard_sync_test.sh build/bin build-automation/bin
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

GROUP=e2e-clip
PHONE_TEXT="phone-note-$RANDOM-says-hello"
PC_TEXT="pc-copied-$RANDOM-line"
OTHER_SECRET="other-manager-secret-$RANDOM"
PASSWORD='demo-Gh-7f3k2Q'

yes_no() { "$@" >/dev/null 2>&1 && echo yes || echo no; }

start_relay "$work" "$BIN/quib-relay" || exit 1
pids+=($RELAY_PID)
export CURL_CA_BUNDLE=$RELAY_CA SSL_CERT_FILE=$RELAY_CA NODE_EXTRA_CA_CERTS=$RELAY_CA
relay_url="https://localhost:$RELAY_PORT"
"$BIN/quib-call" settings_save "{\"next\":{\"relay_url\":\"$relay_url\",\"clipboard_clear_secs\":60}}" >/dev/null
phone=("$repo/tools/phone/quib-phone" --relay "$relay_url" --state "$work/phone.json" --json)
"$repo/tools/phone/build.sh" >/dev/null

start_webdriver "$work/webdriver.log"
pids+=("$WD_PID")
text_of() { page_text "const e = document.querySelector('$1'); return e ? e.textContent.trim() : '';"; }
page_says() { page_text 'return document.body.textContent;' | grep -qF -- "$1"; }
click_button() { page_text "const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '$1' || b.getAttribute('aria-label') === '$1');
                      if (!b) return 'missing'; b.click(); return 'clicked';"; }
click_tile() {  # the tile whose text holds $1
  page_text "const t = [...document.querySelectorAll('.tile')].find((t) => t.textContent.includes('$1'));
        if (!t) return 'missing'; t.click(); return 'clicked';"
}
sync_box() {  # ticks or unticks "Sync what I copy…" as a user would
  page_text "const l = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'Sync what I copy with my other devices');
        if (!l) return 'missing'; const box = l.querySelector('input');
        if (box.checked !== $1) box.click(); return 'clicked';"
}
clipboard() { timeout 5 xclip -o -selection clipboard "$@" 2>/dev/null; }
pixels() { convert "$1" rgba:- | sha256sum | cut -d' ' -f1; }
stored_sync() { "$BIN/quib-call" settings_load | jq -r .clipboard_sync; }

# What the phone sees in the group: its clip-list, one JSON object per item.
phone_list() { "${phone[@]}" clip-list >"$work/list.jsonl" 2>>"$work/list.err"; }
pc_items() { jq -c 'select(.event == "clip-item" and .own == false)' "$work/list.jsonl"; }
phone_sees_text() { phone_list && pc_items | jq -e --arg t "$1" 'select(.opened and .kind == "text" and .text == $t)'; }
# Captures are offered in the order they come: once a marker copied after
# something has reached the phone, that something was dealt with.
copy_marker() {
  MARKER="marker-$RANDOM$RANDOM"
  printf '%s' "$MARKER" | xclip -selection clipboard
  wait_for 20 phone_sees_text "$MARKER"
}
pc_shared_text() { pc_items | jq -r 'select(.kind == "text") | .text' | grep -cxF -- "$1"; }

echo "# pairing"
open_session "$AUTOMATION_BIN/quib-desktop" --automation
code_shown() { grep -qE '^[0-9A-Z]{4}-[0-9A-Z]{4}$' <<<"$(text_of .code)"; }
wait_for 20 code_shown
"${phone[@]}" pair "$(text_of .code)" >"$work/pair.jsonl" 2>"$work/pair.err"
sas_shown() { test -n "$(text_of .sas)"; }
wait_for 20 sas_shown
check "paired with the same comparison code" "$(jq -r 'select(.event == "paired") | .sas' "$work/pair.jsonl")" "$(text_of .sas)"
click_button 'Yes, it matches' >/dev/null
request_view() { test "$(page_text 'return !!document.querySelector("input.query")')" = true; }
wait_for 10 request_view

echo "# turning sync on"
click_button Settings >/dev/null
wait_for 5 page_says "Sync what I copy with my other devices"
check "the switch is there, unticked" "clicked" "$(sync_box true)"
sync_stored_on() { test "$(stored_sync)" = true; }
wait_for 10 sync_stored_on
check "ticking it saves the setting" "true" "$(stored_sync)"
check "without a group the PC waits for another device" "yes" "$(yes_no page_says "Waiting for another device…")"

echo "# the phone hands over the group and is present in it"
"${phone[@]}" clip-key "$GROUP" >"$work/key.jsonl" 2>"$work/key.err"
check "the phone hands out the group at epoch 1" "$GROUP 1" \
  "$(jq -r 'select(.event == "clip-key-sent") | "\(.groupId) \(.keyEpoch)"' "$work/key.jsonl")"
"${phone[@]}" clip-present >"$work/present.jsonl" 2>"$work/present.err" &
present=$!
pids+=($present)
phone_present() { grep -q '"event":"present"' "$work/present.jsonl"; }
wait_for 10 phone_present
group_stored() { "$BIN/quib-call" clip_group_load | jq -er 'fromjson | .groupId'; }
wait_for 15 group_stored
check "the PC takes the group from the phone" "$GROUP 1" \
  "$("$BIN/quib-call" clip_group_load | jq -r 'fromjson | "\(.groupId) \(.keyEpoch)"')"
# The PC announces itself at once with the key; the phone may have come
# after it, which the PC hears at its next beat (20 s).
wait_for 30 page_says "Connected."
check "with the phone present the settings say Connected." "yes" "$(yes_no page_says "Items vanish after 60 seconds. Connected.")"
click_button Back >/dev/null

echo "# a text from the phone"
"${phone[@]}" clip-share --text "$PHONE_TEXT" >"$work/share.jsonl" 2>"$work/share.err"
wait_for 15 page_says "$PHONE_TEXT"
check "the phone's text shows as a tile" "yes" "$(yes_no page_says "$PHONE_TEXT")"
check "captioned Click to copy" "yes" "$(yes_no page_says "Click to copy")"
check "a click on the tile" "clicked" "$(click_tile "$PHONE_TEXT")"
placed_text() { test "$(clipboard)" = "$PHONE_TEXT"; }
wait_for 5 placed_text
check "puts the text on the clipboard" "$PHONE_TEXT" "$(clipboard)"

echo "# a text copied on the PC"
printf '%s' "$PC_TEXT" | xclip -selection clipboard
wait_for 20 phone_sees_text "$PC_TEXT"
check "reaches the phone and opens there" "1" "$(pc_shared_text "$PC_TEXT")"
check "the placed tile did not come back as an item of the PC" "0" "$(pc_shared_text "$PHONE_TEXT")"
raw=$("$BIN/quib-call" clip_list "{\"groupId\":\"$GROUP\"}")
check "on the relay every text item is sealed" "0" "$(grep -cF -e "$PC_TEXT" -e "$PHONE_TEXT" <<<"$raw")"
check "the PC does not show its own copy as a tile" "no" "$(yes_no page_says "$PC_TEXT")"

echo "# an image both ways"
convert -size 40x30 xc:'#1b2a4a' -fill '#d9a404' -draw 'rectangle 0,0 19,29' PNG32:"$work/phone.png"
"${phone[@]}" clip-share --image "$work/phone.png" >>"$work/share.jsonl" 2>>"$work/share.err"
image_tile() { test "$(page_text 'const i = document.querySelector(".tile img"); return !!i && i.complete && i.naturalWidth === 40;')" = true; }
wait_for 15 image_tile
check "the phone's image shows as a tile" "yes" "$(yes_no image_tile)"
check "captioned Image" "clicked" "$(click_tile Image)"
placed_image() { clipboard -t TARGETS | grep -qx image/png; }
wait_for 5 placed_image
clipboard -t image/png >"$work/placed.png"
check "a click puts the image on the clipboard, pixel for pixel" "$(pixels "$work/phone.png")" "$(pixels "$work/placed.png")"
copy_marker
check "the placed image did not come back as an item of the PC" "0" "$(pc_items | jq -c 'select(.kind == "image")' | grep -c .)"
convert -size 30x20 xc:'#d14b33' -fill '#1f9d57' -draw 'circle 15,10 15,3' PNG32:"$work/pc.png"
xclip -selection clipboard -t image/png -i "$work/pc.png"
phone_sees_image() { phone_list && pc_items | jq -e 'select(.opened and .kind == "image")'; }
wait_for 20 phone_sees_image
pc_items | jq -r 'select(.kind == "image") | .imageB64' | head -1 | base64 -d >"$work/at-phone.png"
check "an image copied on the PC opens on the phone, pixel for pixel" "$(pixels "$work/pc.png")" "$(pixels "$work/at-phone.png")"

echo "# oversized texts"
head -c 70000 /dev/zero | tr '\0' 'x' | xclip -selection clipboard
phone_sees_unsynced() { phone_list && pc_items | jq -e 'select(.kind == "unsynced" and .reason == "Too large")'; }
wait_for 20 phone_sees_unsynced
check "a text above 64 KiB copied on the PC arrives as unsynced, Too large" "yes" "$(yes_no phone_sees_unsynced)"
check "without its content" "0" "$(grep -c xxxxxxxx "$work/list.jsonl")"
"${phone[@]}" clip-share --text "$(head -c 70000 /dev/zero | tr '\0' 'y')" >>"$work/share.jsonl" 2>>"$work/share.err"
wait_for 15 page_says "Not synced — Too large"
check "one from the phone shows as an unsynced tile" "yes" "$(yes_no page_says "Not synced — Too large")"

echo "# secrets are never shared"
"${phone[@]}" --vault "$repo/tools/phone/demo-vault.json" serve --policy approve >"$work/serve.jsonl" 2>"$work/serve.err" &
pids+=($!)
page_text "const i = document.querySelector('input.query'); i.focus(); i.value = 'github';
      i.dispatchEvent(new Event('input', { bubbles: true })); return true;" >/dev/null
click_button 'Ask my phone' >/dev/null
wait_for 20 page_says octocat
password_placed() { test "$(clipboard)" = "$PASSWORD"; }
wait_for 5 password_placed
check "an approved login puts the password on the clipboard" "$PASSWORD" "$(clipboard)"
copy_marker
check "and the password is never shared" "0" "$(grep -cF "$PASSWORD" "$work/list.jsonl")"
click_button Done >/dev/null
"$BIN/quib-test-x11-peer" own --text "$OTHER_SECRET" --secret >"$work/other-manager.out" 2>&1 &
pids+=($!)
hint_asked() { grep -q "hint asked" "$work/other-manager.out"; }
wait_for 10 hint_asked
check "the watcher asks another program whether its text is secret" "yes" "$(yes_no hint_asked)"
copy_marker
check "a text another password manager marks as secret is never shared" "0" "$(grep -cF "$OTHER_SECRET" "$work/list.jsonl")"

echo "# turning sync off"
click_button Settings >/dev/null
wait_for 5 page_says "Sync what I copy with my other devices"
sync_box false >/dev/null
sync_stored_off() { test "$(stored_sync)" = false; }
wait_for 10 sync_stored_off
check "unticking saves the setting" "false" "$(stored_sync)"
click_button Back >/dev/null
check "and the tiles are gone" "no" "$(yes_no page_says "$PHONE_TEXT")"
kill "$present"
wait "$present" 2>/dev/null
check "with the PC gone from the group, the phone leaves it last" "absent 0" \
  "$(tail -1 "$work/present.jsonl" | jq -r '"\(.event) \(.onCount)"')"

echo "# clipboard contents stay out of every output"
close_session
logs=("$work"/relay.out "$work"/relay.err "$work"/webdriver.log "$work"/*.err "$work"/serve.jsonl "$work"/pair.jsonl "$work"/key.jsonl)
check "no clipboard text, password or marked secret in the relay's log or any output" "" \
  "$(grep -lF -e "$PHONE_TEXT" -e "$PC_TEXT" -e "$OTHER_SECRET" -e "$PASSWORD" -e "$MARKER" "${logs[@]}" 2>/dev/null)"
check "the relay logged the clipboard calls" "yes" "$(yes_no grep -q 'POST /clip/put 200' "$work/relay.err")"

finish
