#!/usr/bin/env bash
# Two quib-relay instances on one Redis, driven by the desktop's own relay
# client (quib-call): they behave as one relay, keep what they hold across
# restarts of every process, and answer 503 while Redis is gone. Starts its
# own redis-server on a free loopback port with a scratch folder and stops it
# by PID; never touches a Redis already on the machine. Run inside
# tests/lib/scratch_session.sh:
#   tests/lib/scratch_session.sh tests/integration/relay_redis_test.sh build/bin
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/relay_service.sh"
BIN=$(cd "${1:?folder of quib-call and quib-relay}" && pwd)
work=$(mktemp -d)
REDIS_PID="" A_PID="" B_PID="" C_PID="" D_PID="" MONITOR_PID="" FORWARDER_PID=""
stop_all() {
  for pid in $MONITOR_PID $FORWARDER_PID $A_PID $B_PID $C_PID $D_PID $REDIS_PID; do kill -TERM "$pid" 2>/dev/null; done
  { wait $MONITOR_PID $FORWARDER_PID $A_PID $B_PID $C_PID $D_PID $REDIS_PID; } 2>/dev/null
}
trap 'stop_all; rm -rf "$work"' EXIT
mkdir -p "$work/redis"

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
redis_answers() { [ "$(redis-cli -p "$REDIS_PORT" ping 2>/dev/null)" = "PONG" ]; }

# Durable on every write, so that a restart loses nothing acknowledged.
start_redis() {
  redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --dir "$work/redis" --appendonly yes --appendfsync always \
    --save "" --loglevel warning --logfile "$work/redis/redis.log" &
  REDIS_PID=$!
  for _ in $(seq 200); do
    redis_answers && return 0
    kill -0 "$REDIS_PID" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
stop_redis() { { kill -TERM "$REDIS_PID"; wait "$REDIS_PID"; } 2>/dev/null; REDIS_PID=""; }

REDIS_PORT=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  port_is_free "$candidate" || continue
  REDIS_PORT=$candidate
  start_redis && break
  REDIS_PORT=""
done
[ -n "$REDIS_PORT" ] || { echo "could not start redis-server: $(cat "$work/redis/redis.log" 2>/dev/null)"; exit 1; }

make_test_ca "$work" || { echo "could not make the test CA"; exit 1; }
export SSL_CERT_FILE="$work/ca.pem" CURL_CA_BUNDLE="$work/ca.pem"

# start_instance NAME [FLAGS…]: starts a relay on the shared Redis (by default
# holding a recv 20 s and 2 frames a mailbox); sets NAME_PID and NAME_PORT.
start_instance() {
  local name=$1 out="$work/$1.out"
  shift
  local flags=("$@")
  [ ${#flags[@]} -gt 0 ] || flags=(--recv-wait-ms 20000 --max-frames-per-mailbox 2)
  : >"$out"
  "$BIN/quib-relay" --listen 127.0.0.1:0 --tls-cert "$work/relay.pem" --tls-key "$work/relay.key" \
    --store "redis://127.0.0.1:$REDIS_PORT" "${flags[@]}" \
    >"$out" 2>>"$work/$name.err" &
  printf -v "${name}_PID" %s $!
  for _ in $(seq 200); do
    local port
    port=$(sed -nE 's/^quib-relay listening on https:\/\/[^:]+:([0-9]+).*/\1/p' "$out")
    if [ -n "$port" ]; then printf -v "${name}_PORT" %s "$port"; return 0; fi
    sleep 0.05
  done
  echo "quib-relay $name did not start: $(cat "$work/$name.err")"
  return 1
}
start_instance A && start_instance B || exit 1

# call_via PORT COMMAND JSON: one call through the instance on PORT.
call_via() {
  local port=$1 out
  shift
  "$BIN/quib-call" settings_save "{\"next\":{\"relay_url\":\"https://localhost:$port\"}}" >/dev/null
  out=$(timeout 60 "$BIN/quib-call" "$@" 2>>"$work/stderr")
  echo "$? $out"
}
# The same, from a device of its own (its own keyring and settings), so that
# it can run while this one goes on.
call_via_as_other_device() { "$here/../lib/scratch_session.sh" bash -c "
  \"$BIN/quib-call\" settings_save '{\"next\":{\"relay_url\":\"https://localhost:$1\"}}' >/dev/null
  \"$BIN/quib-call\" \"\$2\" \"\$3\"; echo \" \$?\"" other "$@" 2>/dev/null; }
value() { echo "${1#* }"; }
# looked_into MAILBOX: waits until a relay has run its recv script on the
# mailbox, as Redis's own command log shows (a send after that can only reach
# a receiver by waking it); says yes, or no when that never happens.
# Start it before the receiver.
watch_commands() {
  redis-cli -p "$REDIS_PORT" monitor >"$work/monitor" 2>/dev/null &
  MONITOR_PID=$!
  for _ in $(seq 100); do grep -q OK "$work/monitor" && return 0; sleep 0.05; done
  return 1
}
looked_into() {
  local found=no
  for _ in $(seq 400); do grep -q "\"$1\"" "$work/monitor" && { found=yes; break; }; sleep 0.05; done
  { kill "$MONITOR_PID"; wait "$MONITOR_PID"; } 2>/dev/null
  MONITOR_PID=""
  echo "$found"
}
# Retries while the answer is a 503: an instance comes back by itself once
# Redis answers again, within its reconnect pause.
call_until_served() {
  local result
  for _ in $(seq 40); do
    result=$(call_via "$@")
    case "$result" in *"503 store unavailable"*) sleep 0.1 ;; *) break ;; esac
  done
  echo "$result"
}
call_until_served "$A_PORT" relay_recv '{"mailboxId":"warm-up","after":0}' >/dev/null
call_until_served "$B_PORT" relay_recv '{"mailboxId":"warm-up","after":0}' >/dev/null

echo "# one relay to every client"
first=$(call_via "$A_PORT" relay_send '{"mailboxId":"box-1","frame":"through A"}')
check_prefix "a send through A answers a seq" "0 " "$first"
second=$(call_via "$B_PORT" relay_send '{"mailboxId":"box-1","frame":"through B"}')
check "seq rises across instances" "yes" \
  "$([ "$(value "$second")" -gt "$(value "$first")" ] 2>/dev/null && echo yes || echo "no: $first / $second")"
check "a recv through B returns both frames in seq order" \
  "0 {\"frames\":[{\"seq\":$(value "$first"),\"frame\":\"through A\"},{\"seq\":$(value "$second"),\"frame\":\"through B\"}],\"cursor\":$(value "$second")}" \
  "$(call_via "$B_PORT" relay_recv '{"mailboxId":"box-1","after":0}')"
check "the mailbox limit counts frames sent through both" '1 {"kind":"relay","message":"relay: 429 mailbox full"}' \
  "$(call_via "$A_PORT" relay_send '{"mailboxId":"box-1","frame":"one too many"}')"
check "presence through A" "0 1" "$(call_via "$A_PORT" clip_presence '{"groupId":"g-1","on":true}')"
check "presence through B counts the device present through A" "2 0" \
  "$(call_via_as_other_device "$B_PORT" clip_presence '{"groupId":"g-1","on":true}' | tr -d '\n')"
check "clip_put through B answers null" "0 null" \
  "$(call_via "$B_PORT" clip_put '{"item":{"kind":"text","groupId":"g-1","itemId":"i-1","keyEpoch":1,"ciphertext":"c2VhbGVk"}}')"
check "clip_list through A returns it" "0 i-1" \
  "$(listed=$(call_via "$A_PORT" clip_list '{"groupId":"g-1"}'); echo "${listed%% *} $(value "$listed" | jq -r '.[0].itemId')")"

echo "# a recv held on B is woken by a send through A"
watch_commands
call_via_as_other_device "$B_PORT" relay_recv '{"mailboxId":"box-2","after":0}' >"$work/held" &
held=$!
check "B has looked into the empty mailbox" "yes" "$(looked_into box-2)"
check_prefix "the send through A" "0 " "$(call_via "$A_PORT" relay_send '{"mailboxId":"box-2","frame":"wake up"}')"
wait $held
check_prefix "the receiver on B has the frame" '{"frames":[{"seq":' "$(cat "$work/held")"
check "… the one sent through A" "wake up" "$(head -n1 "$work/held" | jq -r '.frames[0].frame' 2>/dev/null)"

echo "# nothing is lost when every process restarts"
{ kill -9 "$A_PID" "$B_PID"; wait "$A_PID" "$B_PID"; } 2>/dev/null
stop_redis
start_redis || { echo "redis-server did not start again"; exit 1; }
start_instance A && start_instance B || exit 1
check "the frames are still there" \
  "0 {\"frames\":[{\"seq\":$(value "$first"),\"frame\":\"through A\"},{\"seq\":$(value "$second"),\"frame\":\"through B\"}],\"cursor\":$(value "$second")}" \
  "$(call_until_served "$B_PORT" relay_recv '{"mailboxId":"box-1","after":0}')"
check "and the item" "0 i-1" \
  "$(listed=$(call_until_served "$A_PORT" clip_list '{"groupId":"g-1"}'); echo "${listed%% *} $(value "$listed" | jq -r '.[0].itemId')")"
third=$(call_via "$A_PORT" relay_send '{"mailboxId":"box-3","frame":"after restart"}')
check "seq keeps rising after the restart" "yes" \
  "$([ "$(value "$third")" -gt "$(value "$second")" ] 2>/dev/null && echo yes || echo "no: $second / $third")"

echo "# Redis gone: 503, then service again without a restart"
stop_redis
check "a send while Redis is gone gets 503" '1 {"kind":"relay","message":"relay: 503 store unavailable"}' \
  "$(call_via "$A_PORT" relay_send '{"mailboxId":"box-4","frame":"lost"}')"
check "a recv while Redis is gone gets 503" '1 {"kind":"relay","message":"relay: 503 store unavailable"}' \
  "$(call_via "$B_PORT" relay_recv '{"mailboxId":"box-1","after":0}')"
start_redis || { echo "redis-server did not start again"; exit 1; }
check_prefix "A serves again" "0 " "$(call_until_served "$A_PORT" relay_send '{"mailboxId":"box-4","frame":"back"}')"
check_prefix "B serves again" '0 {"frames":[{"seq":' "$(call_until_served "$B_PORT" relay_recv '{"mailboxId":"box-4","after":0}')"
check "both relays ran throughout" "yes" "$(kill -0 "$A_PID" 2>/dev/null && kill -0 "$B_PID" 2>/dev/null && echo yes || echo no)"

echo "# the access log"
key=$("$BIN/quib-call" device_public_key | tr -d '"')
# Compared as text: a Base64 key may hold "+" and "/".
check "a line per request: time, method, path, status, duration, the key's first 8 characters" "yes" \
  "$(awk -v key="${key:0:8}" '$1 ~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9:.]+Z$/ && $2 == "POST" &&
      $3 == "/relay/send" && $4 == "200" && $5 ~ /^[0-9.]+ms$/ && $6 == key && NF == 6 { found = 1 }
      END { exit !found }' "$work/A.err" && echo yes || echo "no: $(tail -n3 "$work/A.err")")"
check "health checks are logged without a key" "yes" \
  "$(curl -s "https://localhost:$A_PORT/healthz" >/dev/null; grep -qE ' GET /healthz 200 [0-9.]+ms -$' "$work/A.err" && echo yes || echo no)"
check "never a whole key, a frame or an item" "" \
  "$(cat "$work/A.err" "$work/B.err" | grep -F -e "$key" -e "through A" -e "c2VhbGVk")"

echo "# the system's own clients, unchanged, through one address in front of two instances"
# Two more instances with the usual limits (a session mailbox holds more than
# 2 frames), each with two event loops, behind a round-robin forwarder: the
# phone's held reads and the PC's sends land on either instance and loop.
start_instance C --threads 2 && start_instance D --threads 2 || exit 1
node "$here/../peers/round_robin_forwarder.mjs" "$C_PORT" "$D_PORT" >"$work/forwarder.out" 2>"$work/forwarder.err" &
FORWARDER_PID=$!
FORWARDER_PORT=""
for _ in $(seq 100); do
  FORWARDER_PORT=$(sed -nE 's/^forwarding on ([0-9]+)$/\1/p' "$work/forwarder.out")
  [ -n "$FORWARDER_PORT" ] && break
  sleep 0.05
done
[ -n "$FORWARDER_PORT" ] || { echo "the forwarder did not start: $(cat "$work/forwarder.err")"; exit 1; }
# In a session of its own (its own keyring), as another PC would be.
e2e=$(env -u QUIB_SCRATCH QUIB_E2E_RELAY_URL="https://localhost:$FORWARDER_PORT" NODE_EXTRA_CA_CERTS="$work/ca.pem" \
  node "$here/../e2e/pairing_round_trip.test.mjs" "$BIN" 2>&1)
check "quib-call and quib-phone pair, ping, ask for logins and pass clipboard keys through it" "0 failed" \
  "$(summary=$(echo "$e2e" | tail -n1); [ "${summary##*, }" = "0 failed" ] && echo "0 failed" || echo "$e2e")"
check "both instances served them" "yes" \
  "$(grep -q ' POST /relay/' "$work/C.err" && grep -q ' POST /relay/' "$work/D.err" && echo yes || echo no)"

echo "# health, and a stop that answers held polls"
check "/healthz answers unsigned" "ok" "$(curl -s "https://localhost:$A_PORT/healthz")"
check "/readyz answers unsigned" "ok" "$(curl -s "https://localhost:$A_PORT/readyz")"
watch_commands
call_via_as_other_device "$B_PORT" relay_recv '{"mailboxId":"box-5","after":0}' >"$work/held" &
held=$!
check "B holds a recv" "yes" "$(looked_into box-5)"
kill -TERM "$B_PID"
ended=no
for _ in $(seq 100); do  # 5 s
  kill -0 "$B_PID" 2>/dev/null || { ended=yes; break; }
  sleep 0.05
done
check "B ends within 5 s of SIGTERM" "yes" "$ended"
wait "$B_PID" 2>/dev/null
check "with a clean exit" "0" "$?"
B_PID=""
wait $held
check "the held recv was answered, with nothing new" '{"frames":[],"cursor":0}' "$(head -n1 "$work/held")"

finish
