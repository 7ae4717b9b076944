#!/usr/bin/env bash
# The relay client (quib-call) against the reference relay (quib-relay) over
# TLS on loopback, trusting a CA made for this run. Run inside
# tests/lib/scratch_session.sh:
#   tests/lib/scratch_session.sh tests/integration/relay_service_test.sh build/bin
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/wait.sh"
. "$here/../lib/relay_service.sh"
BIN=$(cd "${1:?folder of quib-call and quib-relay}" && pwd)
work=$(mktemp -d)
trap 'kill $RELAY_PID 2>/dev/null; rm -rf "$work"' EXIT
start_relay "$work" "$BIN/quib-relay" --recv-wait-ms 1500 || exit 1

call() {
  local out
  out=$(timeout 60 "$BIN/quib-call" "$@" 2>>"$work/stderr")
  echo "$? $out"
}
# The same command from a second device: its own scratch keyring, so its own key.
call_as_other_device() { "$here/../lib/scratch_session.sh" bash -c "
  \"$BIN/quib-call\" settings_save '{\"next\":{\"relay_url\":\"https://localhost:$RELAY_PORT\"}}' >/dev/null
  \"$BIN/quib-call\" \"\$@\"" other "$@" 2>/dev/null; }
value() { echo "${1#* }"; }

"$BIN/quib-call" settings_save "{\"next\":{\"relay_url\":\"https://localhost:$RELAY_PORT//\"}}" >/dev/null

echo "# certificates are verified"
export SSL_CERT_FILE=/nonexistent CURL_CA_BUNDLE=/nonexistent
result=$(call relay_send '{"mailboxId":"box-1","frame":"hello"}')
check_prefix "a relay whose CA is not trusted is refused" '1 {"kind":"relay","message":"relay: ' "$result"
export SSL_CERT_FILE=$RELAY_CA CURL_CA_BUNDLE=$RELAY_CA
# A certificate from the trusted CA, but for another name than the one asked for.
make_server_cert "$work" elsewhere elsewhere.test DNS:elsewhere.test || exit 1
"$BIN/quib-relay" --listen 127.0.0.1:0 --tls-cert "$work/elsewhere.pem" --tls-key "$work/elsewhere.key" \
  >"$work/elsewhere.out" 2>&1 &
elsewhere_pid=$!
wait_for 10 grep -q "listening on" "$work/elsewhere.out"
elsewhere_port=$(sed -nE 's/^quib-relay listening on https?:\/\/[^:]+:([0-9]+).*/\1/p' "$work/elsewhere.out")
"$BIN/quib-call" settings_save "{\"next\":{\"relay_url\":\"https://localhost:$elsewhere_port\"}}" >/dev/null
result=$(call relay_send '{"mailboxId":"box-1","frame":"hello"}')
check_prefix "a relay whose certificate names another host is refused" '1 {"kind":"relay","message":"relay: ' "$result"
check "for that reason" "yes" "$(grep -qi 'certificate subject name\|host name' <<<"$result" && echo yes || echo "no: $result")"
kill "$elsewhere_pid"
"$BIN/quib-call" settings_save "{\"next\":{\"relay_url\":\"https://localhost:$RELAY_PORT//\"}}" >/dev/null

echo "# mailboxes"
first=$(call relay_send '{"mailboxId":"box-1","frame":"one"}')
check_prefix "relay_send answers a seq" "0 " "$first"
second=$(call_as_other_device relay_send '{"mailboxId":"box-1","frame":"two"}')
check "seq rises in posting order" "yes" "$([ "$second" -gt "$(value "$first")" ] 2>/dev/null && echo yes || echo "no: $first / $second")"
check "relay_recv from 0 returns every poster's frames, own included, in seq order" \
  "0 {\"frames\":[{\"seq\":$(value "$first"),\"frame\":\"one\"},{\"seq\":$second,\"frame\":\"two\"}],\"cursor\":$second}" \
  "$(call relay_recv '{"mailboxId":"box-1","after":0}')"
check "relay_recv after the cursor returns nothing new, cursor unchanged" "0 {\"frames\":[],\"cursor\":$second}" \
  "$(call relay_recv "{\"mailboxId\":\"box-1\",\"after\":$second}")"
check "relay_recv after the first frame returns the second" \
  "0 {\"frames\":[{\"seq\":$second,\"frame\":\"two\"}],\"cursor\":$second}" \
  "$(call relay_recv "{\"mailboxId\":\"box-1\",\"after\":$(value "$first")}")"
check "another mailbox is separate" '0 {"frames":[],"cursor":0}' "$(call relay_recv '{"mailboxId":"box-2","after":0}')"

echo "# a waiting relay_recv is woken by a send"
( sleep 0.5; "$BIN/quib-call" relay_send '{"mailboxId":"box-3","frame":"late"}' >/dev/null ) &
sender=$!
check_prefix "the frame posted while waiting arrives" '0 {"frames":[{"seq":' "$(call relay_recv '{"mailboxId":"box-3","after":0}')"
wait $sender

echo "# closing"
check "relay_close answers null" "0 null" "$(call relay_close '{"mailboxId":"box-1"}')"
check "a closed mailbox holds nothing" '0 {"frames":[],"cursor":0}' "$(call relay_recv '{"mailboxId":"box-1","after":0}')"

echo "# clipboard"
check "clip_presence counts the caller" "0 1" "$(call clip_presence '{"groupId":"g-1","on":true}')"
check "a second device present makes two" "2" "$(call_as_other_device clip_presence '{"groupId":"g-1","on":true}')"
check "withdrawing leaves the other device" "0 1" "$(call clip_presence '{"groupId":"g-1","on":false}')"
check "clip_put answers null" "0 null" \
  "$(call clip_put '{"item":{"kind":"text","groupId":"g-1","itemId":"i-1","keyEpoch":1,"ciphertext":"c2VhbGVk"}}')"
listed=$(call clip_list '{"groupId":"g-1"}')
key=$("$BIN/quib-call" device_public_key | tr -d '"')
check "clip_list returns the item with origin and times added" "0 g-1 i-1 text $key 60000" \
  "$(echo "${listed%% *} $(value "$listed" | jq -r '.[0] | "\(.groupId) \(.itemId) \(.kind) \(.origin) \(.expiresAt - .createdAt)"')")"
check "another group has no items" "0 []" "$(call clip_list '{"groupId":"g-2"}')"

echo "# refusals reach the caller"
"$BIN/quib-call" settings_save "{\"next\":{\"relay_url\":\"https://localhost:$RELAY_PORT/base\"}}" >/dev/null
check "a base path the relay does not serve gives its 404" '1 {"kind":"relay","message":"relay: 404 unknown path"}' \
  "$(call relay_close '{"mailboxId":"box-1"}')"

finish
