# wait_for SECONDS COMMAND [ARGS…]: runs the command again every 0.1 s
# (WAIT_POLL_SECS; a benchmark timing the condition polls faster) until it
# succeeds; after SECONDS it fails loudly, naming the command, and counts as
# a failed check when check.sh is loaded, or calls the script's own `fail`. The command is run anew on every
# try, so a condition must be a command (a function, `output_is …`, or
# `sh -c '…'`), never a `test "$(…)"` whose text is fixed before the wait.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ "$SECONDS" -gt "$deadline" ] && break
    sleep "${WAIT_POLL_SECS:-0.1}"
  done
  local what="timed out after $seconds s waiting for: $*"
  if declare -F fail >/dev/null; then fail "$what" ""; else echo "$what" >&2; fi
  return 1
}

# output_is EXPECTED COMMAND [ARGS…]: whether the command prints exactly EXPECTED.
output_is() {
  local expected=$1
  shift
  [ "$("$@" 2>/dev/null)" = "$expected" ]
}

# output_nonempty COMMAND [ARGS…]: whether the command prints anything.
output_nonempty() { [ -n "$("$@" 2>/dev/null)" ]; }
