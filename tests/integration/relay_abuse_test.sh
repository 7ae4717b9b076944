#!/usr/bin/env bash
# quib-relay, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# against a hostile client over TLS on loopback (relay_abuse_client.mjs):
# malformed and oversized requests, lying lengths, bogus chunks, deep or
# ambiguous JSON, slow senders and a connection flood, while a well-behaved
# device is served. Then the relay must stop cleanly on SIGTERM, with no
# sanitizer report and no leak.
#   tests/integration/relay_abuse_test.sh build-asan/bin
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/wait.sh"
. "$here/../lib/relay_service.sh"
BIN=$(cd "${1:?folder of a sanitized quib-relay}" && pwd)
work=$(mktemp -d)
RELAY_PID=""
trap '[ -n "$RELAY_PID" ] && kill "$RELAY_PID" 2>/dev/null; rm -rf "$work"' EXIT

# Small limits, so that going past each one stays quick. ASan's quarantine of
# freed memory is kept small, so that resident memory shows what the relay holds.
export RELAY_MAX_BODY=4096 RELAY_MAX_ITEM_BODY=262144 RELAY_MAX_CONNECTIONS=32 RELAY_IDLE_SECS=2
export ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
start_relay "$work" "$BIN/quib-relay" --threads 2 --max-body "$RELAY_MAX_BODY" \
  --max-item-body "$RELAY_MAX_ITEM_BODY" --max-connections "$RELAY_MAX_CONNECTIONS" \
  --idle-timeout-secs "$RELAY_IDLE_SECS" --request-timeout-secs $((2 * RELAY_IDLE_SECS)) --recv-wait-ms 200 || exit 1
export RELAY_PORT RELAY_CA RELAY_PID

node "$here/relay_abuse_client.mjs" | tee "$work/client.log"
# The client's own checks join this script's count.
read -r client_passed client_failed < <(sed -nE 's/^([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$work/client.log" | tail -n1)
PASSED=$((PASSED + ${client_passed:-0}))
for _ in $(seq "${client_failed:-1}"); do echo "relay_abuse_client" >>"$CHECK_FAILURES"; done

echo "# the relay stops cleanly"
kill -TERM "$RELAY_PID"
wait "$RELAY_PID"
status=$?
RELAY_PID=""
check "it exits with status 0 on SIGTERM (no leak found at exit)" "0" "$status"
check "no sanitizer report on its standard error" "" \
  "$(grep -E 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: ' "$work/relay.err" | head -n5)"
finish
