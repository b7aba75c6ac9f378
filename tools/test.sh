#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. all tests under AddressSanitizer + UndefinedBehaviorSanitizer, the
#      roads end to end in real web views under Xvfb;
#   2. the threaded parts again under ThreadSanitizer;
#   3. each fuzz target for a bounded time;
# and, first, one plain release build with CMake's default generator.
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh || exit 1

jobs=$(nproc)
fuzz_seconds=${KORV_FUZZ_SECONDS:-30}
failed=()
step() { echo; echo "==== $*"; }

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp"

# CMake's default generator (Make on Linux), as a user would build: the
# presets use Ninja, which hides what only Make gets wrong.
step "Default generator: a plain release build"
if ! { cmake -S . -B build/make -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build/make -j "$jobs"; }; then
  failed+=(default-generator-build)
fi

step "AddressSanitizer + UndefinedBehaviorSanitizer: build"
if cmake --preset asan >/dev/null && cmake --build build/asan -j "$jobs"; then
  step "AddressSanitizer + UndefinedBehaviorSanitizer: every test"
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 900 | tee build/asan/ctest.log
  ((PIPESTATUS[0] == 0)) || failed+=(asan-tests)
else
  failed+=(asan-build)
fi

step "ThreadSanitizer: build the threaded tests"
if cmake --preset tsan >/dev/null && cmake --build build/tsan -j "$jobs" --target korv_tsan_tests; then
  step "ThreadSanitizer: threaded tests"
  ctest --test-dir build/tsan -j "$jobs" -L threaded --output-on-failure --timeout 900 | tee build/tsan/ctest.log
  ((PIPESTATUS[0] == 0)) || failed+=(tsan-tests)
else
  failed+=(tsan-build)
fi

step "Fuzz targets (${fuzz_seconds}s each)"
if cmake --preset fuzz >/dev/null && cmake --build build/fuzz -j "$jobs" --target korv_fuzzers; then
  for f in build/fuzz/webhost/fuzz/*_fuzz; do
    [[ -x $f ]] || continue
    corpus=$(mktemp -d)
    if "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 "$corpus" \
         > "build/fuzz/$(basename "$f").log" 2>&1; then
      echo "$(basename "$f"): no crash in ${fuzz_seconds}s"
    else
      tail -n 40 "build/fuzz/$(basename "$f").log"
      failed+=("$(basename "$f")")
    fi
    rm -rf "$corpus"
  done
else
  failed+=(fuzz-build)
fi

# One closing count over the CTest stages.
passed=0 total=0
for log in build/asan/ctest.log build/tsan/ctest.log; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" 2>/dev/null | tail -n 1)
  [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]] || continue
  total=$((total + BASH_REMATCH[2]))
  passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
done

echo
echo "$passed passed, $((total - passed)) failed"
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test stages passed"
