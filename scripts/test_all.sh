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

# tier NAME PARSER COMMAND…: runs the command with its output in the log and
# on the terminal; PARSER turns the log into "passed failed".
tier() {
  local name=$1 parser=$2
  shift 2
  echo "=== $name"
  "$@" 2>&1 | tee "$logs/$name.log"
  local status=${PIPESTATUS[0]}
  local counts passed failed
  counts=$("$parser" "$logs/$name.log")
  read -r passed failed <<<"${counts:-0 0}"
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
    cmake --build build-asan -j2 --target quib_unit_tests relay_tests >/dev/null &&
    ctest --test-dir build-asan --output-on-failure -j2
}
release_tests() { tests/integration/release_test.sh build/bin; }
install_tests() { tests/lib/scratch_session.sh tests/integration/install_test.sh; }
keyring_tests() { tests/lib/scratch_session.sh tests/integration/credential_store_test.sh build/bin/quib-call; }
relay_service_tests() { tests/lib/scratch_session.sh tests/integration/relay_service_test.sh build/bin; }
relay_redis_tests() { tests/lib/scratch_session.sh tests/integration/relay_redis_test.sh build/bin; }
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
desktop_tests() {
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

tier unit ctest_counts unit_tests
tier unit-sanitized ctest_counts sanitized_unit_tests
tier keyring plain_counts keyring_tests
tier install plain_counts install_tests
tier release plain_counts release_tests
tier relay-client plain_counts relay_client_tests
tier relay-service plain_counts relay_service_tests
tier relay-redis plain_counts relay_redis_tests
tier ui vitest_counts ui_tests
tier phone vitest_counts phone_tests
tier e2e-pairing plain_counts e2e_pairing_tests
tier e2e-desktop plain_counts desktop_tests
tier desktop-integration plain_counts desktop_integration_tests
tier browser plain_counts browser_tests
tier e2e-login plain_counts login_tests
tier e2e-clipboard plain_counts clipboard_tests

echo
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
