#!/usr/bin/env bash
# Runs every test tier and ends with one line "N passed, N failed" over all of
# them; the exit status is non-zero when anything failed. A tier that cannot
# run at all (a build failure, say) counts as one failure.
set -uo pipefail
cd "$(dirname "$0")/.."
logs=build/test-logs
mkdir -p "$logs"
total_passed=0
total_failed=0
# Every scratch session's device key is made from this seed; the last tier
# looks for it (and the demo vault's passwords) in everything the tiers left.
QUIB_PLANTED_SEED_B64=$(head -c 32 /dev/urandom | base64 -w0)
export QUIB_PLANTED_SEED_B64
run_stamp=$(mktemp /tmp/quib-test-run.XXXXXX)
export logs run_stamp

# A tier that runs longer than this has hung: it is stopped and counts as a
# failure. Generous beside the slowest tier (the sanitized build of a fresh
# clone included).
TIER_SECS=${TIER_SECS:-1800}

# tier NAME PARSER COMMAND…: runs the command with its output in the log and
# on the terminal; PARSER turns the log into "passed failed". The command runs
# in a shell of its own (with this script's functions) under `timeout`, which
# ends its whole process group when the time is up.
# TIERS="unit relay-abuse" runs only the tiers named (a quick look while
# working; CI runs them all).
tier() {
  local name=$1 parser=$2
  shift 2
  if [ -n "${TIERS:-}" ] && [[ " $TIERS " != *" $name "* ]]; then return 0; fi
  echo "=== $name"
  timeout --kill-after=20 "$TIER_SECS" bash -c "$(declare -f); \"\$@\"" tier "$@" 2>&1 |
    tee "$logs/$name.log"
  local status=${PIPESTATUS[0]}
  local counts passed failed
  counts=$("$parser" "$logs/$name.log")
  read -r passed failed <<<"${counts:-0 0}"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "$name: stopped after $TIER_SECS s" | tee -a "$logs/$name.log"
    failed=$((failed + 1))
  fi
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  if [ "$passed" -eq 0 ] && [ "$failed" -eq 0 ]; then failed=1; echo "$name: ran no test"; fi
  echo "--- $name: $passed passed, $failed failed"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

# ctest: "100% tests passed, 0 tests failed out of 36"
ctest_counts() {
  sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/p' "$1" | tail -n1 |
    awk '{ print $1 - $2, $2 }'
}
# GoogleTest's own summaries, summed over every executable a tier ran:
# "[  PASSED  ] 330 tests." and "[  FAILED  ] 2 tests, listed below:", after
# ctest's "N: " in front of each line of test N
gtest_counts() {
  sed -E 's/^[0-9]+: //' "$1" | awk '/^\[  PASSED  \] [0-9]+ tests?\./ { passed += $4 }
       /^\[  FAILED  \] [0-9]+ tests?, listed below/ { failed += $4 }
       END { print passed + 0, failed + 0 }'
}
# our shell suites: "52 passed, 0 failed"
plain_counts() { sed -nE 's/^([0-9]+) passed, ([0-9]+) failed.*/\1 \2/p' "$1" | tail -n1; }
# vitest writes its JSON report next to the log, named after the tier
vitest_counts() {
  local report="$PWD/${1%.log}.json"
  node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests)' "$report" 2>/dev/null
}

unit_tests() { ctest --test-dir build --output-on-failure -j2; }
sanitized_unit_tests() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUIB_SANITIZE=ON >/dev/null &&
    cmake --build build-asan -j2 --target quib_unit_tests relay_tests fuzz_targets >/dev/null &&
    ctest --test-dir build-asan --output-on-failure -j2
}
# The unit tests under ThreadSanitizer; the relay and the fuzz targets stay
# out of this build (the relay's threads meet only through its event loops).
tsan_unit_tests() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUIB_TSAN=ON -DQUIB_BUILD_RELAY=OFF >/dev/null &&
    cmake --build build-tsan -j2 --target quib_unit_tests >/dev/null &&
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
      ctest --test-dir build-tsan --output-on-failure -j2 -E '^fuzz\.'
}
# The Windows build's tests under Wine: the unit tests on the fakes and each
# Win32 service against Wine's own, every executable once (ctest -V shows
# GoogleTest's summaries, which gtest_counts reads).
windows_build() { make --no-print-directory windows >/dev/null; }
windows_unit_tests() {
  windows_build &&
    tests/lib/display_session.sh tests/lib/wine_session.sh ctest --test-dir build-windows -V -j2 -LE desktop
}
# The desktop's Win32 services (clipboard, hotkey, window in front, tray,
# popup, single instance) under Wine on a display of their own, with a
# second program that holds keys, shows windows and copies.
windows_desktop_tests() {
  windows_build &&
    tests/lib/display_session.sh tests/lib/wine_session.sh ctest --test-dir build-windows -V -L desktop
}
# quib-call.exe beside the Linux quib-call: the same answers, and the relay
# over HTTP on loopback.
windows_call_tests() {
  windows_build &&
    tests/lib/scratch_session.sh tests/lib/wine_session.sh tests/integration/windows_call_test.sh build/bin build-windows/bin
}
release_tests() { tests/integration/release_test.sh build/bin; }
install_tests() { tests/lib/scratch_session.sh tests/integration/install_test.sh; }
keyring_tests() { tests/lib/scratch_session.sh tests/integration/credential_store_test.sh build/bin/quib-call; }
relay_service_tests() { tests/lib/scratch_session.sh tests/integration/relay_service_test.sh build/bin; }
relay_redis_tests() { tests/lib/scratch_session.sh tests/integration/relay_redis_test.sh build/bin; }
relay_operations_tests() { tests/integration/relay_operations_test.sh build/bin; }
relay_abuse_tests() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUIB_SANITIZE=ON >/dev/null &&
    cmake --build build-asan -j2 --target quib-relay >/dev/null &&
    tests/integration/relay_abuse_test.sh build-asan/bin
}
relay_client_tests() { tests/lib/scratch_session.sh tests/integration/relay_client_test.sh build/bin/quib-call; }
ui_tests() {
  rm -f "$logs/ui.json"
  (cd ui && npx vitest run --reporter=default --reporter=json --outputFile="$OLDPWD/$logs/ui.json")
}
phone_tests() {
  rm -f "$logs/phone.json"
  (cd tools/phone && npx tsc -p tsconfig.test.json &&
    npx vitest run --reporter=default --reporter=json --outputFile="$OLDPWD/$logs/phone.json")
}
# The test-only build of quib-desktop that WebKitWebDriver may drive.
automation_build() {
  cmake -S . -B build-automation -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_AUTOMATION=ON -DQUIB_BUILD_RELAY=OFF >/dev/null &&
    cmake --build build-automation -j2 --target quib-desktop >/dev/null
}
# The same test build at a newer version: the release the update test installs.
next_automation_build() {
  local version next
  version=$(sed -n 's/^QUIB_VERSION:STRING=//p' build-automation/CMakeCache.txt)
  next=$(awk -F. '{ print $1 "." $2 + 1 ".0" }' <<<"${version%%-*}")
  cmake -S . -B build-automation-next -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_AUTOMATION=ON -DQUIB_BUILD_RELAY=OFF \
    -DQUIB_VERSION="$next" >/dev/null &&
    cmake --build build-automation-next -j2 --target quib-desktop quib-call >/dev/null
}
update_tests() {
  automation_build && cmake --build build-automation -j2 --target quib-call >/dev/null && next_automation_build &&
    tests/lib/scratch_session.sh tests/lib/display_session.sh \
      tests/e2e/update_test.sh build-automation build-automation-next
}
desktop_tests() {
  cmake --build build -j2 --target quib-test-page-host >/dev/null &&
    automation_build &&
    tests/lib/scratch_session.sh tests/lib/display_session.sh \
      tests/e2e/desktop_shell_test.sh build/bin build-automation/bin "$logs/artifacts"
}
e2e_pairing_tests() { node tests/e2e/pairing_round_trip.test.mjs build/bin; }
browser_tests() { SCREENSHOT_DIR="$PWD/$logs/artifacts/browser" npm run --silent test:browser; }
login_tests() {
  automation_build &&
    tests/lib/scratch_session.sh tests/lib/display_session.sh \
      tests/e2e/login_round_trip_test.sh build/bin build-automation/bin
}
clipboard_tests() {
  cmake --build build -j2 --target quib-test-x11-peer >/dev/null &&
    automation_build &&
    tests/lib/scratch_session.sh tests/lib/display_session.sh \
      tests/e2e/clipboard_sync_test.sh build/bin build-automation/bin
}
desktop_integration_tests() {
  cmake --build build -j2 --target quib-desktop-probe quib-test-x11-peer quib-test-fields-window quib-call >/dev/null &&
    automation_build &&
    tests/lib/scratch_session.sh tests/lib/display_session.sh \
      tests/integration/desktop_integration_test.sh build/bin build-automation/bin
}

# The tiers' logs and artifacts, and whatever they left behind in /tmp.
secret_scan() {
  tests/integration/secret_scan_test.sh tools/phone/demo-vault.json "$logs" \
    $(find /tmp -maxdepth 1 -name 'quib-*' -newer "$run_stamp" ! -path "$run_stamp" 2>/dev/null)
}

tier unit ctest_counts unit_tests
tier unit-sanitized ctest_counts sanitized_unit_tests
tier unit-tsan ctest_counts tsan_unit_tests
tier keyring plain_counts keyring_tests
tier windows-unit gtest_counts windows_unit_tests
tier windows-desktop gtest_counts windows_desktop_tests
tier windows-call plain_counts windows_call_tests
tier install plain_counts install_tests
tier release plain_counts release_tests
tier relay-client plain_counts relay_client_tests
tier relay-service plain_counts relay_service_tests
tier relay-redis plain_counts relay_redis_tests
tier relay-operations plain_counts relay_operations_tests
tier relay-abuse plain_counts relay_abuse_tests
tier ui vitest_counts ui_tests
tier phone vitest_counts phone_tests
tier e2e-pairing plain_counts e2e_pairing_tests
tier e2e-desktop plain_counts desktop_tests
tier desktop-integration plain_counts desktop_integration_tests
tier browser plain_counts browser_tests
tier e2e-login plain_counts login_tests
tier e2e-update plain_counts update_tests
tier e2e-clipboard plain_counts clipboard_tests
tier secrets plain_counts secret_scan
rm -f "$run_stamp"

echo
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
