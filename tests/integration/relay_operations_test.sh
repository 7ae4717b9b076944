#!/usr/bin/env bash
# quib-relay as an operator runs it: two event loops on one port over TLS,
# /metrics for an allowed address only, a certificate renewed with SIGHUP
# (openssl s_client shows which certificate a new handshake gets), and a
# connection limit that closes what is past it and keeps serving.
#   tests/integration/relay_operations_test.sh build/bin
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/relay_service.sh"
BIN=$(cd "${1:?folder of quib-relay}" && pwd)
work=$(mktemp -d)
RELAY_PID=""
trap 'exec 3>&- 4>&- 5>&- 6>&-; [ -n "$RELAY_PID" ] && kill "$RELAY_PID" 2>/dev/null; rm -rf "$work"' EXIT

start_relay "$work" "$BIN/quib-relay" --threads 2 --max-connections 3 --metrics-allow 127.0.0.2 || exit 1
url="https://localhost:$RELAY_PORT"
get() { curl -s --cacert "$RELAY_CA" "$@"; }
# The serial number of the certificate a new TLS handshake is given.
served_serial() {
  openssl s_client -connect "127.0.0.1:$RELAY_PORT" -servername localhost </dev/null 2>/dev/null |
    openssl x509 -noout -serial 2>/dev/null
}
# Waits for a line in the relay's standard error; says yes or no.
logged() {
  for _ in $(seq 200); do grep -qF "$1" "$work/relay.err" && { echo yes; return; }; sleep 0.05; done
  echo "no: $(tail -n3 "$work/relay.err")"
}

echo "# metrics, for the allowed address only"
check "from an address not on the list the path does not exist" "404 unknown path" \
  "$(get --interface 127.0.0.1 -w '%{http_code} ' -o "$work/refused" "$url/metrics"; cat "$work/refused")"
get --interface 127.0.0.2 "$url/metrics" >"$work/metrics"
check "from the allowed address: the request counts by path and status" "yes" \
  "$(grep -qE '^quib_relay_requests_total\{path="/metrics",status="404"\} 1$' "$work/metrics" && echo yes || cat "$work/metrics")"
check "… the latency histogram, the held polls and the refusals" "4" \
  "$(grep -cE '^# TYPE quib_relay_(request_duration_seconds histogram|held_polls gauge|store_errors_total counter|rate_limited_total counter)$' "$work/metrics")"

echo "# SIGHUP: a renewed certificate for the next handshake"
first_serial=$(served_serial)
check_prefix "a handshake shows the first certificate" "serial=" "$first_serial"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
  -keyout "$work/renewed.key" -out "$work/renewed.csr" 2>/dev/null &&
  openssl x509 -req -in "$work/renewed.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/relay.ext" -out "$work/renewed.pem" 2>/dev/null || { echo "could not make the renewed certificate"; exit 1; }
renewed_serial=$(openssl x509 -noout -serial -in "$work/renewed.pem")
cp "$work/renewed.pem" "$work/relay.pem"
cp "$work/renewed.key" "$work/relay.key"
check "until the signal, handshakes still show the first" "$first_serial" "$(served_serial)"
kill -HUP "$RELAY_PID"
check "the relay says it read them again" "yes" "$(logged "certificate and key read again")"
check "the next handshake shows the renewed certificate" "$renewed_serial" "$(served_serial)"
check "and requests are served under it" "ok" "$(get "$url/healthz")"

echo "not a certificate" >"$work/relay.pem"
kill -HUP "$RELAY_PID"
check "a broken file is reported" "yes" "$(logged "kept the current certificate")"
check "and the renewed certificate stays in use" "$renewed_serial" "$(served_serial)"
check "the relay runs on" "ok" "$(get "$url/healthz")"

echo "# the connection limit"
# Three idle connections fill the limit of 3, whichever loop took them.
exec 3<>"/dev/tcp/127.0.0.1/$RELAY_PORT" 4<>"/dev/tcp/127.0.0.1/$RELAY_PORT" 5<>"/dev/tcp/127.0.0.1/$RELAY_PORT"
check "a fourth connection is closed at once" "000" "$(get --max-time 10 -o /dev/null -w '%{http_code}' "$url/healthz")"
exec 3>&-
served=no
for _ in $(seq 200); do  # once the relay has seen the closed one go
  [ "$(get --max-time 10 "$url/healthz")" = "ok" ] && { served=yes; break; }
  sleep 0.05
done
check "with one closed, a new connection is served" "yes" "$served"
exec 4>&- 5>&-
refused=no
for _ in $(seq 200); do
  count=$(get --interface 127.0.0.2 "$url/metrics" | sed -nE 's/^quib_relay_connections_refused_total ([0-9]+)$/\1/p')
  [ -n "$count" ] && [ "$count" -ge 1 ] && { refused=yes; break; }
  sleep 0.05
done
check "the refusals are counted" "yes" "$refused"

echo "# stop"
kill -TERM "$RELAY_PID"
wait "$RELAY_PID"
check "a clean exit on SIGTERM" "0" "$?"
RELAY_PID=""
check "no secret or key in the log" "" "$(grep -iE 'PRIVATE KEY|BEGIN' "$work/relay.err")"

finish
