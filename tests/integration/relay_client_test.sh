#!/usr/bin/env bash
# The relay client with real libcurl, through quib-call, against the scripted
# fault server. Run inside tests/lib/scratch_session.sh:
#   tests/lib/scratch_session.sh tests/integration/relay_client_test.sh build/bin/quib-call
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/fault_server.sh"
QUIB_CALL=${1:?path of quib-call}
work=$(mktemp -d)
trap 'kill $FAULT_PID 2>/dev/null; rm -rf "$work"' EXIT
start_fault_server "$work" || exit 1

# call COMMAND [JSON-ARGS]: prints "EXIT-STATUS ANSWER"; standard error goes to $work/stderr.
call() {
  local out
  out=$(timeout 60 "$QUIB_CALL" "$@" 2>"$work/stderr")
  echo "$? $out"
}
use_relay() { "$QUIB_CALL" settings_save "{\"next\":{\"relay_url\":\"$1\"}}" >/dev/null; }
# The received requests as JSON, and one field of request N.
requests() { fault_requests; }
request_field() { fault_requests | jq -r ".[$1].$2"; }
header_of() { fault_requests | jq -r --arg n "$2" ".[$1].rawHeaders as \$h | [range(0; \$h|length; 2) | select(\$h[.] == \$n) | \$h[.+1]][0]"; }

# verify N: whether request N's signature is valid for its own path, timestamp and body.
verify() {
  fault_requests | jq ".[$1]" | node -e '
    const crypto = require("node:crypto");
    const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const h = {}; for (let i = 0; i < r.rawHeaders.length; i += 2) h[r.rawHeaders[i]] = r.rawHeaders[i + 1];
    const path = process.argv[1];
    const text = ["POST", path, h["X-Timestamp"], crypto.createHash("sha256").update(r.body).digest("hex")].join("\n");
    const key = crypto.createPublicKey({ key: Buffer.concat([Buffer.from("302a300506032b6570032100", "hex"),
      Buffer.from(h["X-Device-Pubkey"], "base64")]), format: "der", type: "spki" });
    console.log(crypto.verify(null, Buffer.from(text), key, Buffer.from(h["X-Signature"], "base64")) ? "valid" : "invalid");
  ' "$2"
}

echo "# a temporary failure is tried again"
use_relay "http://127.0.0.1:$FAULT_PORT///"
fault_script '[{"status":503,"body":"busy"},{"status":200,"body":"{\"seq\": 7, \"x\": 1}"}]'
check "relay_send after a 503 answers the second seq" "0 7" "$(call relay_send '{"mailboxId":"box","frame":"opaque"}')"
check "two attempts were made" 2 "$(requests | jq length)"
check "the trailing slashes of relay_url are dropped" "/relay/send /relay/send" "$(request_field 0 path) $(request_field 1 path)"
check "the body is compact with members sorted" '{"frame":"opaque","mailboxId":"box"}' "$(request_field 1 body)"
check "the headers go in their order" "Content-Type X-Device-Pubkey X-Timestamp X-Signature" \
  "$(requests | jq -r '.[0].rawHeaders as $h | [range(0; $h|length; 2) | $h[.] | select(startswith("X-") or . == "Content-Type")] | join(" ")')"
check "both attempts carry a valid signature" "valid valid" "$(verify 0 /relay/send) $(verify 1 /relay/send)"
check "the second attempt waits at least 600 ms" "yes" "$(requests | jq -r 'if (.[1].at - .[0].at) >= 590 then "yes" else "no \(.[1].at - .[0].at)" end')"
check "the 503 is written to standard error" "[quib] relay /relay/send -> 503 busy" "$(cat "$work/stderr")"

echo "# final answers"
fault_script '[{"status":404,"body":"no such mailbox"}]'
check "a 404 fails at once with its body" '1 {"kind":"relay","message":"relay: 404 no such mailbox"}' \
  "$(call relay_recv '{"mailboxId":"box","after":0}')"
check "after one attempt" 1 "$(requests | jq length)"
check "relay_recv sends after before mailboxId" '{"after":0,"mailboxId":"box"}' "$(request_field 0 body)"
fault_script '[{"status":200,"body":"<html>"}]'
check_prefix "a non-JSON answer to relay_send is a json error" '1 {"kind":"other","message":"json: ' \
  "$(call relay_send '{"mailboxId":"box","frame":"f"}')"
fault_script '[{"status":200,"body":"{\"seq\":\"7\"}"}]'
check "a text seq is no seq" '1 {"kind":"relay","message":"relay: no seq in response"}' \
  "$(call relay_send '{"mailboxId":"box","frame":"f"}')"
fault_script '[{"status":200,"body":"{\"frames\":[{\"seq\":3,\"frame\":\"a\",\"x\":0}],\"cursor\":3,\"y\":1}"}]'
check "relay_recv passes frames and cursor" '0 {"frames":[{"seq":3,"frame":"a"}],"cursor":3}' \
  "$(call relay_recv '{"mailboxId":"box","after":2}')"
fault_script '[{"status":200,"body":"{\"onCount\":\"3\"}"}]'
check "clip_presence with a text count answers 0" "0 0" "$(call clip_presence '{"groupId":"g","on":false}')"
check "clip_presence sends on false" '{"groupId":"g","on":false}' "$(request_field 0 body)"
fault_script '[{"status":200,"body":""}]'
check "clip_put sends item members sorted; an empty 200 is success" '0 null {"groupId":"g","kind":"text"}' \
  "$(call clip_put '{"item":{"kind":"text","groupId":"g"}}') $(request_field 0 body)"
fault_script '[{"status":200,"body":"{\"items\":[{\"z\":1,\"a\":2}]}"}]'
check "clip_list passes items unchanged" '0 [{"z":1,"a":2}]' "$(call clip_list '{"groupId":"g"}')"

echo "# an answer whose body breaks off"
fault_script '[{"status":200,"body":"{\"seq\":","cut":true},{"status":200,"body":"{\"seq\":9}"}]'
check_prefix "answers its status with an empty body" '1 {"kind":"other","message":"json: ' \
  "$(call relay_send '{"mailboxId":"box","frame":"f"}')"
check "and is not posted twice" 1 "$(requests | jq length)"

echo "# a base address with a path of its own"
use_relay "http://127.0.0.1:$FAULT_PORT/base/"
fault_script '[]'
check "relay_close answers null" "0 null" "$(call relay_close '{"mailboxId":"box"}')"
check "the base path stays in front" "/base/relay/close" "$(request_field 0 path)"
check "the signature covers the endpoint path alone" "valid" "$(verify 0 /relay/close)"

echo "# the desktop's proxy"
# call_env NAME=VALUE… -- COMMAND [JSON-ARGS]: call with those variables set.
call_env() {
  local vars=() out
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  out=$(env "${vars[@]}" timeout 60 "$QUIB_CALL" "$@" 2>"$work/stderr")
  echo "$? $out"
}
proxy=http://127.0.0.1:$FAULT_PORT
use_relay "http://relay.invalid:9"
for variable in http_proxy HTTP_PROXY all_proxy; do
  fault_script '[{"status":200,"body":"{\"seq\":5}"}]'
  check "$variable carries a plain request" "0 5" \
    "$(call_env "$variable=$proxy" -- relay_send '{"mailboxId":"box","frame":"f"}')"
  check "for the relay's whole address" "http://relay.invalid:9/relay/send" "$(request_field 0 path)"
done
use_relay "https://relay.invalid"
for variable in https_proxy HTTPS_PROXY; do
  fault_script '[]'
  check_prefix "$variable tunnels to the relay (refused here)" '1 {"kind":"relay","message":"relay: ' \
    "$(call_env "$variable=$proxy" -- relay_close '{"mailboxId":"box"}')"
  check "through CONNECT" "CONNECT relay.invalid:443" "$(request_field 0 method) $(request_field 0 path)"
done
use_relay "http://127.0.0.1:$FAULT_PORT"
for variable in no_proxy NO_PROXY; do
  fault_script '[]'
  check "$variable naming the relay's host goes direct" "0 null" \
    "$(call_env HTTP_PROXY=http://127.0.0.1:1 "$variable=localhost,127.0.0.1" -- relay_close '{"mailboxId":"box"}')"
  check "to the path alone" "/relay/close" "$(request_field 0 path)"
done
# Without proxy variables, the desktop's own setting (on GNOME, read through GIO).
gnome_proxy=(XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile)
env "${gnome_proxy[@]}" gsettings set org.gnome.system.proxy mode manual
env "${gnome_proxy[@]}" gsettings set org.gnome.system.proxy.http host 127.0.0.1
env "${gnome_proxy[@]}" gsettings set org.gnome.system.proxy.http port "$FAULT_PORT"
use_relay "http://relay.invalid:9"
fault_script '[{"status":200,"body":"{\"seq\":6}"}]'
check "the desktop's proxy setting carries the request" "0 6" \
  "$(call_env "${gnome_proxy[@]}" -- relay_send '{"mailboxId":"box","frame":"f"}')"
check "for the relay's whole address" "http://relay.invalid:9/relay/send" "$(request_field 0 path)"
fault_script '[]'
use_relay "http://127.0.0.1:$FAULT_PORT"
check "while the environment's no_proxy still wins" "0 null /relay/close" \
  "$(call_env "${gnome_proxy[@]}" no_proxy=127.0.0.1 -- relay_close '{"mailboxId":"box"}') $(request_field 0 path)"
env "${gnome_proxy[@]}" gsettings set org.gnome.system.proxy mode none

echo "# no answer at all"
use_relay "http://127.0.0.1:$FAULT_PORT"
fault_script '[{"status":200,"body":"late","delayMs":15000},{"status":200,"body":"late","delayMs":15000}]'
result=$(call relay_close '{"mailboxId":"box"}')
check_prefix "a relay slower than the 10 s limit fails" '1 {"kind":"relay","message":"relay: ' "$result"
check "after two attempts" 2 "$(requests | jq length)"
check "each written as a send error" 2 "$(grep -c '^\[quib\] relay /relay/close send error: ' "$work/stderr")"
kill $FAULT_PID; wait $FAULT_PID 2>/dev/null
result=$(call relay_send '{"mailboxId":"box","frame":"f"}')
check_prefix "an unreachable relay fails with the client's text" '1 {"kind":"relay","message":"relay: ' "$result"
use_relay "ftp://127.0.0.1:1"
check_prefix "an unusable relay address fails as a relay error" '1 {"kind":"relay","message":"relay: ' \
  "$(call relay_close '{"mailboxId":"box"}')"

finish
