#!/usr/bin/env bash
# make fuzz: every fuzz target under libFuzzer (clang 16, with AddressSanitizer
# and UndefinedBehaviorSanitizer) for FUZZ_SECS seconds each (default 60),
# starting from its committed corpus. New corpus entries go to
# build-fuzz/corpus/NAME, never into the tree; a crash leaves its input in
# build-fuzz/crashes/NAME and fails the run. To keep a fixed crash fixed, copy
# its input to tests/fuzz/NAME/regressions/. Names given as arguments run
# only those targets.
set -uo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECS:-60}
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_FUZZ=ON >/dev/null || exit 1
cmake --build build-fuzz -j2 --target "${@:-fuzz_targets}" >build-fuzz/build.log 2>&1 || { cat build-fuzz/build.log; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd build-fuzz/bin && ls -- *_fuzz))
for name in "${targets[@]}"; do
  target=build-fuzz/bin/$name
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/crashes/$name"
  rm -f "build-fuzz/crashes/$name"/*  # this run's only
  echo "=== $name ($secs s)"
  # The first corpus folder collects what is new; the committed ones only seed it.
  # libFuzzer stops at a folder that is not there: a target may have no fixed faults yet.
  seeds=()
  for folder in "tests/fuzz/$name/corpus" "tests/fuzz/$name/regressions"; do
    [ -d "$folder" ] && seeds+=("$folder")
  done
  if "$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$name/" "build-fuzz/corpus/$name" "${seeds[@]}" \
    >"build-fuzz/$name.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "build-fuzz/$name.log" | tr '\n' ' '
    echo
  else
    failed=$((failed + 1))
    tail -n 40 "build-fuzz/$name.log"
    echo "$name: failed; its input is in build-fuzz/crashes/$name/"
  fi
done
echo "$failed of ${#targets[@]} fuzz targets failed"
[ "$failed" -eq 0 ]
