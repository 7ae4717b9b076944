# Small assertion helpers for shell test scripts. Each check prints one line;
# `finish` prints "N passed, N failed" and sets the exit status.
# Failures are written to a file, so that one noted inside a command
# substitution (a WebDriver call that timed out, say) still counts; the file
# exists only once something failed.
PASSED=0
CHECK_FAILURES=$(mktemp -u /tmp/quib-check-failures.XXXXXX)

pass() { PASSED=$((PASSED + 1)); printf 'ok   %s\n' "$1"; }
fail() {
  echo "$1" >>"$CHECK_FAILURES"
  printf 'FAIL %s\n%s\n' "$1" "$2" | sed '2,$s/^/     /'
}

# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected: $2
actual:   $3"; fi
}

# check_prefix NAME PREFIX ACTUAL: an empty prefix would pass anything, so it
# is a mistake in the test and fails.
check_prefix() {
  if [ -z "$2" ]; then
    fail "$1" "check_prefix needs a prefix to compare with"
    return
  fi
  case "$3" in
    "$2"*) pass "$1" ;;
    *) fail "$1" "expected to start with: $2
actual:   $3" ;;
  esac
}

# check_match NAME REGEX ACTUAL (extended regular expression, whole text)
check_match() {
  if [[ $3 =~ ^($2)$ ]]; then pass "$1"; else fail "$1" "expected to match: $2
actual:   $3"; fi
}

finish() {
  local failed=0
  [ -f "$CHECK_FAILURES" ] && failed=$(wc -l <"$CHECK_FAILURES")
  rm -f "$CHECK_FAILURES"
  echo "$PASSED passed, $failed failed"
  [ "$failed" -eq 0 ]
}
