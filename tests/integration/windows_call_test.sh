#!/usr/bin/env bash
# quib-call.exe under Wine beside the Linux quib-call: the shared command
# table, run on both from an empty store in the same order, gives the same
# exit status and answer; the Windows answers come from the Credential
# Manager and the Run key of a scratch Wine prefix and from quib-relay over
# HTTP on loopback, and over HTTPS once its test CA is in the prefix's trust
# store. Run inside scratch_session.sh and wine_session.sh:
#   tests/lib/scratch_session.sh tests/lib/wine_session.sh \
#     tests/integration/windows_call_test.sh build/bin build-windows/bin
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/scratch_work.sh"
. "$here/../lib/wait.sh"
. "$here/../lib/relay_service.sh"
LINUX_BIN=${1:?folder of the Linux quib-call and quib-relay}
WINDOWS_BIN=${2:?folder of quib-call.exe}
# Wine hands the arguments over from this locale.
export LC_ALL=C.UTF-8

# linux|windows COMMAND [JSON-ARGS]: prints "EXIT-STATUS ANSWER".
linux() {
  local out
  out=$(timeout 60 "$LINUX_BIN/quib-call" "$@" 2>/dev/null)
  echo "$? $out"
}
windows() {
  local out
  out=$(timeout 60 wine "$WINDOWS_BIN/quib-call.exe" "$@" 2>/dev/null)
  echo "$? $out"
}
# same NAME COMMAND [JSON-ARGS]: both programs answer alike.
same() {
  local name=$1
  shift
  local expected actual
  expected=$(linux "$@")
  actual=$(windows "$@")
  check "$name (Linux: ${expected:0:70})" "$expected" "$actual"
}

json_string() { node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$1"; }
repeat() { node -e 'process.stdout.write(process.argv[1].repeat(+process.argv[2]))' "$1" "$2"; }
answer_of() { sed -E 's/^[0-9]+ //' <<<"$1"; }

echo "# an empty store"
linux device_clear >/dev/null  # the session's planted key: Windows has none
same "settings_load answers the defaults" settings_load
same "roster_load without a roster" roster_load
same "clip_group_load without a group" clip_group_load
for command in roster_clear clip_group_clear device_clear reset_all; do
  same "$command of missing entries" $command
done

echo "# texts kept exactly, within the limit"
same "roster_save of \"[ ]\"" roster_save '{"json":"[ ]"}'
same "roster_load answers it unchanged" roster_load
same "clip_group_save keeps spacing and order" clip_group_save '{"json":"{\"b\": 1,\"a\":2}"}'
same "clip_group_load answers it unchanged" clip_group_load
same "roster_save of words is a json error" roster_save '{"json":"plain words"}'
wide=$(json_string '"Zürich – 東京 – 😀"')
same "roster_save beyond ASCII" roster_save "{\"json\":$wide}"
same "roster_load beyond ASCII" roster_load
at_limit=$(json_string "$(json_string "$(repeat x 1278)")")
over_limit=$(json_string "$(json_string "$(repeat x 1279)")")
emoji_over=$(json_string "$(json_string "$(repeat '😀' 640)")")
same "a roster of 1280 units is kept" roster_save "{\"json\":$at_limit}"
same "a roster of 1281 units is refused" roster_save "{\"json\":$over_limit}"
same "a surrogate pair past the limit is refused" roster_save "{\"json\":$emoji_over}"
same "the refused rosters left the old one" roster_load

echo "# settings and the sign-in entry"
run_value() { wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Quib Security' 2>/dev/null | tr -d '\r' | sed -nE 's/.*REG_SZ +//p'; }
same "settings_save" settings_save '{"next":{"x":1,"clipboard_sync":true,"theme":"dark","clipboard_clear_secs":45,"hotkey":"Ctrl+Shift+Space","relay_url":"https://relay.example:8443/","start_on_login":false}}'
same "settings_load answers the record in its fixed order" settings_load
check "start_on_login false leaves no Run value" "" "$(run_value)"
same "settings_save start_on_login true" settings_save '{"next":{"start_on_login":true}}'
check_match "start_on_login true writes the Run value: the quoted program beside quib-call, no arguments" \
  '"[A-Z]:\\.*\\quib-desktop\.exe"' "$(run_value)"
same "settings_save start_on_login false" settings_save '{"next":{"start_on_login":false}}'
check "start_on_login false removes the Run value" "" "$(run_value)"
same "settings_save with a wrong type" settings_save '{"next":{"clipboard_clear_secs":"soon"}}'
same "reset_all" reset_all
same "settings read as defaults after reset_all" settings_load

echo "# the bridge's argument errors"
same "an unknown name" reset
same "a missing argument" roster_save
same "arguments that are not an object" roster_save '[]'
same "an argument of the wrong type" roster_save '{"json":42}'
same "a repeated argument" roster_save '{"json":"1","json":"2"}'
same "a payload that is not Base64" device_sign '{"payloadB64":"abc"}'
same "JSON-ARGS that is not JSON" roster_save '{'
same "too many words" roster_load '{}' extra
same "no command" 

echo "# the device key"
first=$(windows device_public_key)
check_match "device_public_key creates a key: 44 characters of Base64" '0 "[A-Za-z0-9+/]{43}="' "$first"
check "a second device_public_key answers the same key" "$first" "$(windows device_public_key)"
signature=$(windows device_sign '{"payloadB64":"aGVsbG8="}')
check_match "device_sign answers 88 characters" '0 "[A-Za-z0-9+/]{86}=="' "$signature"
verified=$(node -e '
  const crypto = require("crypto");
  const [key, signature] = process.argv.slice(1).map((answer) => JSON.parse(answer.replace(/^0 /, "")));
  const publicKey = crypto.createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: Buffer.from(key, "base64").toString("base64url") }, format: "jwk" });
  console.log(crypto.verify(null, Buffer.from("hello"), publicKey, Buffer.from(signature, "base64")));' "$first" "$signature")
check "the signature verifies under the public key" "true" "$verified"

echo "# the relay over HTTP on loopback, one for each program"
# start_plain_relay NAME: quib-relay on a free loopback port, its address in RELAY_URL.
start_plain_relay() {
  "$LINUX_BIN/quib-relay" --listen 127.0.0.1:0 >"$work/$1.out" 2>"$work/$1.err" &
  pids+=($!)
  wait_for 30 grep -q 'listening on' "$work/$1.out" || return 1
  RELAY_URL=$(sed -nE 's/^quib-relay listening on (http:\/\/[^ ]+).*/\1/p' "$work/$1.out")
}
# The relay numbers frames by its clock: the same exchange differs only there.
seq_of() { answer_of "$1"; }
mailbox_round() {
  local run=$1 first second
  first=$($run relay_send '{"mailboxId":"mailbox-1","frame":"first"}')
  second=$($run relay_send '{"mailboxId":"mailbox-1","frame":"zweite – 😀"}')
  echo "send: ${first%% *} $([ "$(seq_of "$second")" -gt "$(seq_of "$first")" ] && echo increasing)"
  $run relay_recv '{"mailboxId":"mailbox-1","after":0}' |
    sed "s/$(seq_of "$first")/FIRST/g; s/$(seq_of "$second")/SECOND/g"
  $run relay_recv "{\"mailboxId\":\"mailbox-1\",\"after\":$(seq_of "$first")}" | sed "s/$(seq_of "$second")/SECOND/g"
  $run relay_close '{"mailboxId":"mailbox-1"}'
}
start_plain_relay linux-relay && linux_relay=$RELAY_URL
start_plain_relay windows-relay && windows_relay=$RELAY_URL
check "Linux: relay_url set" "0 null" "$(linux settings_save "{\"next\":{\"relay_url\":\"$linux_relay/\"}}")"
check "Windows: relay_url set" "0 null" "$(windows settings_save "{\"next\":{\"relay_url\":\"$windows_relay/\"}}")"
expected_round='send: 0 increasing
0 {"frames":[{"seq":FIRST,"frame":"first"},{"seq":SECOND,"frame":"zweite – 😀"}],"cursor":SECOND}
0 {"frames":[{"seq":SECOND,"frame":"zweite – 😀"}],"cursor":SECOND}
0 null'
linux_round=$(mailbox_round linux)
check "Linux: send, receive from the start and after the first, close" "$expected_round" "$linux_round"
check "Windows: the same exchange" "$linux_round" "$(mailbox_round windows)"
same "relay_recv of a negative cursor is an argument error" relay_recv '{"mailboxId":"mailbox-1","after":-1}'

kill "${pids[@]}" 2>/dev/null
wait 2>/dev/null
pids=()
result=$(windows relay_close '{"mailboxId":"mailbox-1"}')
check_prefix "a relay that is gone is a relay error" '1 {"kind":"relay","message":"relay: could not connect' "$result"

echo "# the relay over HTTPS: Windows checks the certificate against its own trust store"
tls=$work/tls
mkdir -p "$tls"
start_relay "$tls" "$LINUX_BIN/quib-relay"
pids+=("$RELAY_PID")
check "Windows: relay_url set to the TLS relay" "0 null" \
  "$(windows settings_save "{\"next\":{\"relay_url\":\"https://localhost:$RELAY_PORT\"}}")"
result=$(windows relay_send '{"mailboxId":"mailbox-tls","frame":"over TLS"}')
# (Wine names the failure of the TLS set-up, Windows the certificate's.)
check_prefix "a relay whose CA Windows does not trust is refused" '1 {"kind":"relay","message":"relay: the ' "$result"
openssl x509 -in "$RELAY_CA" -outform DER -out "$tls/ca.der"
check "the test CA is trusted in the Wine prefix" "0" \
  "$(wine "$WINDOWS_BIN/quib-test-trust-root.exe" "$(winepath -w "$tls/ca.der" 2>/dev/null)" >/dev/null 2>&1; echo $?)"
check_match "with its CA trusted, relay_send over HTTPS answers a seq" '0 [0-9]+' \
  "$(windows relay_send '{"mailboxId":"mailbox-tls","frame":"over TLS"}')"
check_match "and relay_recv answers the frame" '0 \{"frames":\[\{"seq":[0-9]+,"frame":"over TLS"\}\],"cursor":[0-9]+\}' \
  "$(windows relay_recv '{"mailboxId":"mailbox-tls","after":0}')"

finish
