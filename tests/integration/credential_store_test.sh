#!/usr/bin/env bash
# The credential-store commands against the real Secret Service (gnome-keyring),
# driven through quib-call. Run inside tests/lib/scratch_session.sh:
#   tests/lib/scratch_session.sh tests/integration/credential_store_test.sh build/bin/quib-call
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
QUIB_CALL=${1:?path of quib-call}
SERVICE=com.quibsecurity.desktop
LOGIN=/org/freedesktop/secrets/collection/login

# call COMMAND [JSON-ARGS]: prints "EXIT-STATUS ANSWER".
call() {
  local out
  out=$(timeout 30 "$QUIB_CALL" "$@" 2>/dev/null)
  echo "$? $out"
}

json_string() { node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$1"; }
repeat() { node -e 'process.stdout.write(process.argv[1].repeat(+process.argv[2]))' "$1" "$2"; }

defaults='{"relay_url":"https://relay.quibsecurity.com:3100","hotkey":"Ctrl+Alt+F","clipboard_clear_secs":30,"theme":"system","start_on_login":true,"clipboard_sync":false,"read_browser_addresses":false}'

if [ -n "${QUIB_PLANTED_SEED_B64:-}" ]; then
  echo "# the device key the test run planted"
  # Ed25519's PKCS #8 header, then the seed: openssl derives the public key.
  planted_key=$( (printf '302e020100300506032b657004220420' | xxd -r -p; base64 -d <<<"$QUIB_PLANTED_SEED_B64") |
    openssl pkey -inform DER -pubout -outform DER | tail -c 32 | base64 -w0)
  check "the device key is the one made from the planted seed" "0 \"$planted_key\"" "$(call device_public_key)"
  call device_clear >/dev/null
fi

echo "# an empty store"
check "roster_load without a roster answers \"[]\"" '0 "[]"' "$(call roster_load)"
check "clip_group_load without a group answers null" '0 null' "$(call clip_group_load)"
check "settings_load without settings answers the defaults" "0 $defaults" "$(call settings_load)"
for command in roster_clear clip_group_clear device_clear reset_all; do
  check "$command of missing entries succeeds" '0 null' "$(call $command)"
done

echo "# texts are kept exactly as given"
check "roster_save of \"[ ]\"" '0 null' "$(call roster_save '{"json":"[ ]"}')"
check "roster_load answers \"[ ]\" unchanged" '0 "[ ]"' "$(call roster_load)"
check "clip_group_save keeps spacing and member order" '0 null' "$(call clip_group_save '{"json":"{\"b\": 1,\"a\":2}"}')"
check "clip_group_load answers the text unchanged" '0 "{\"b\": 1,\"a\":2}"' "$(call clip_group_load)"
check "roster_save of 42 stores 42" '0 null' "$(call roster_save '{"json":"42"}')"
check "roster_load answers 42 as a text" '0 "42"' "$(call roster_load)"
result=$(call roster_save '{"json":"plain words"}')
check_prefix "roster_save of words is a json error" '1 {"kind":"other","message":"json: ' "$result"
check "a refused roster_save stores nothing" '0 "42"' "$(call roster_load)"

echo "# settings"
saved='{"relay_url":"https://relay.example:8443/","hotkey":"Ctrl+Shift+Space","clipboard_clear_secs":45,"theme":"dark","start_on_login":false,"clipboard_sync":true,"read_browser_addresses":false}'
check "settings_save" '0 null' "$(call settings_save "{\"next\":{\"x\":1,\"clipboard_sync\":true,\"theme\":\"dark\",\"clipboard_clear_secs\":45,\"hotkey\":\"Ctrl+Shift+Space\",\"relay_url\":\"https://relay.example:8443/\",\"start_on_login\":false}}")"
check "settings_load answers the record in its fixed order" "0 $saved" "$(call settings_load)"
autostart="$XDG_CONFIG_HOME/autostart/com.quibsecurity.desktop.desktop"
check "start_on_login false leaves no autostart entry" "absent" "$([ -e "$autostart" ] && echo present || echo absent)"
call settings_save '{"next":{"start_on_login":true}}' >/dev/null
check "start_on_login true writes the autostart entry" "Exec=$(dirname "$(readlink -f "$QUIB_CALL")")/quib-desktop" \
  "$(grep '^Exec=' "$autostart" 2>/dev/null)"
check "settings_save without theme stores \"system\"" '"system"' \
  "$(call settings_load | cut -d' ' -f2- | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.stringify(JSON.parse(s).theme)))')"
result=$(call settings_save '{"next":{"clipboard_clear_secs":"30"}}')
check_prefix "settings_save with a text delay is refused naming next" '1 "invalid args `next` for command `settings_save`: ' "$result"

echo "# the size limit of an entry"
at_limit=$(json_string "$(repeat x 1278)")      # 1280 characters with the quotes
over_limit=$(json_string "$(repeat x 1279)")
check "a roster of 1280 UTF-16 units is stored" '0 null' "$(call roster_save "{\"json\":$(json_string "$at_limit")}")"
too_long='1 {"kind":"keyring","message":"keyring: Attribute '"'"'password encoded as UTF-16'"'"' is longer than platform limit of 2560 chars"}'
check "a roster of 1281 units is refused" "$too_long" "$(call roster_save "{\"json\":$(json_string "$over_limit")}")"
check "the refused write leaves the old value" "0 $(json_string "$at_limit")" "$(call roster_load)"
emoji_over=$(json_string "$(repeat '😀' 640)")  # two units each: 1282 with the quotes
check "characters above U+FFFF count twice" "$too_long" "$(call roster_save "{\"json\":$(json_string "$emoji_over")}")"

echo "# the device identity"
key1=$(call device_public_key)
check_prefix "device_public_key answers a key" '0 "' "$key1"
check "a 44-character Base64 key" 46 "$(echo -n "${key1#0 }" | wc -c)"
check "the key is the same on the next run" "$key1" "$(call device_public_key)"
message='signed by the device'
sig=$(call device_sign "{\"payloadB64\":\"$(echo -n "$message" | base64 -w0)\"}")
check "device_sign answers an 88-character signature" 90 "$(echo -n "${sig#0 }" | wc -c)"
tmp=$(mktemp -d)
{ echo '-----BEGIN PUBLIC KEY-----'
  { printf '302a300506032b6570032100' | xxd -r -p; echo -n "${key1#0 }" | tr -d '"' | base64 -d; } | base64 -w0
  echo; echo '-----END PUBLIC KEY-----'; } >"$tmp/pub.pem"
echo -n "$message" >"$tmp/msg"
echo -n "${sig#0 }" | tr -d '"' | base64 -d >"$tmp/sig"
check "openssl verifies the signature under the public key" "Signature Verified Successfully" \
  "$(openssl pkeyutl -verify -pubin -inkey "$tmp/pub.pem" -rawin -in "$tmp/msg" -sigfile "$tmp/sig" 2>&1)"
echo -n "signed by the devicE" >"$tmp/msg"
check "openssl refuses it for other bytes" "Signature Verification Failure" \
  "$(openssl pkeyutl -verify -pubin -inkey "$tmp/pub.pem" -rawin -in "$tmp/msg" -sigfile "$tmp/sig" 2>&1)"
rm -rf "$tmp"
check_prefix "device_sign of unpadded Base64 is a crypto error" '1 {"kind":"crypto","message":"crypto: bad payload: ' \
  "$(call device_sign '{"payloadB64":"YQ"}')"
check "device_clear" '0 null' "$(call device_clear)"
key2=$(call device_public_key)
check_prefix "after device_clear a key is answered" '0 "' "$key2"
check "and it is a new one" "different" "$([ "$key1" != "$key2" ] && echo different || echo same)"
secret-tool store --label=foreign service $SERVICE account device-identity <<<'{"algorithm":"rsa","publicKey":"","privateKey":""}'
key3=$(call device_public_key)
check "a foreign identity record is replaced by a new key" "different" "$([ "$key3" != "$key2" ] && [ "${key3%% *}" = 0 ] && echo different || echo same)"
short_seed=$(head -c 31 /dev/zero | base64 -w0)
printf '{"algorithm":"ed25519-v1","publicKey":"","privateKey":"%s"}' "$short_seed" |
  secret-tool store --label=short service $SERVICE account device-identity
check "a 31-byte stored seed fails every key use" '1 {"kind":"crypto","message":"crypto: stored key wrong length"}' \
  "$(call device_public_key)"

echo "# items written by other tools"
printf '[{"label":"written elsewhere"}]' | secret-tool store --label=other service $SERVICE account roster
check "an item stored by another tool is found by its two attributes" '0 "[{\"label\":\"written elsewhere\"}]"' "$(call roster_load)"
printf '\xff\xfe' | secret-tool store --label=binary service $SERVICE account clip-group
check "a stored value that is not UTF-8 is refused" '1 {"kind":"keyring","message":"keyring: Data is not UTF-8 encoded"}' \
  "$(call clip_group_load)"
printf '[]' | secret-tool store --label=twin service $SERVICE account roster copy 2
result=$(call roster_load)
check_prefix "two items for one entry are refused" '1 {"kind":"keyring","message":"keyring: Entry is matched by 2 credentials: [' "$result"
check_prefix "so is a write to it" '1 {"kind":"keyring","message":"keyring: Entry is matched by 2 credentials: [' \
  "$(call roster_save '{"json":"[]"}')"
secret-tool clear service $SERVICE account roster

echo "# reset_all"
call roster_save '{"json":"[1]"}' >/dev/null
check "reset_all" '0 null' "$(call reset_all)"
check "no entry of the service is left" "" "$(secret-tool search --all service $SERVICE 2>&1)"

echo "# a locked keyring"
call roster_save '{"json":"[2]"}' >/dev/null
# secret-tool's own lock waits for a prompter that a headless session lacks.
dbus-send --session --dest=org.freedesktop.secrets --type=method_call /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock array:objpath:$LOGIN
result=$(call roster_load)
check_prefix "roster_load from a locked keyring" '1 {"kind":"keyring","message":"keyring: Couldn'"'"'t access platform secure storage: ' "$result"
check_prefix "roster_save into a locked keyring" '1 {"kind":"keyring","message":"keyring: Couldn'"'"'t access platform secure storage: ' \
  "$(call roster_save '{"json":"[3]"}')"
check_prefix "a new entry into a locked keyring" '1 {"kind":"keyring","message":"keyring: Couldn'"'"'t access platform secure storage: ' \
  "$(call clip_group_save '{"json":"{}"}')"
check "settings_load still answers the defaults" "0 $defaults" "$(call settings_load)"

echo "# no Secret Service at all"
result=$(DBUS_SESSION_BUS_ADDRESS=unix:path=$QUIB_SCRATCH/no-bus call roster_load)
check_prefix "roster_load without a session bus" '1 {"kind":"keyring","message":"keyring: Couldn'"'"'t access platform secure storage: ' "$result"
check "settings_load without a session bus answers the defaults" "0 $defaults" \
  "$(DBUS_SESSION_BUS_ADDRESS=unix:path=$QUIB_SCRATCH/no-bus call settings_load)"

echo "# the bridge's own answers"
check "an unknown name" '1 "Command reset not found"' "$(call reset)"
check "a missing argument" '1 "command roster_save missing required key json"' "$(call roster_save)"
check "a negative after" '1 "invalid args `after` for command `relay_recv`: invalid value: integer `-1`, expected u64"' \
  "$(call relay_recv '{"mailboxId":"m","after":-1}')"
check "a command without its service here" '1 {"kind":"other","message":"not available yet"}' "$(call update_check)"
check "without an updater nothing is known of updates" '0 {"state":"idle"}' "$(call update_status)"

finish
