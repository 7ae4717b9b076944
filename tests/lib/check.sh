# Small assertion helpers for shell test scripts. Each check prints one line;
# `finish` prints "N passed, N failed" and sets the exit status.
PASSED=0
FAILED=0

pass() { PASSED=$((PASSED + 1)); printf 'ok   %s\n' "$1"; }
fail() { FAILED=$((FAILED + 1)); printf 'FAIL %s\n%s\n' "$1" "$2" | sed '2,$s/^/     /'; }

# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected: $2
actual:   $3"; fi
}

# check_prefix NAME PREFIX ACTUAL
check_prefix() {
  case "$3" in
    "$2"*) pass "$1" ;;
    *) fail "$1" "expected to start with: $2
actual:   $3" ;;
  esac
}

finish() {
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}
