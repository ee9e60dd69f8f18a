#!/usr/bin/env bash
# The heavier reliability checks of the real viewer, each on a private Xvfb: key and resize storms and
# extreme zoom (on the shipped build and on the sanitized one), a memcheck run, and a long run whose
# memory must stay flat. scripts/test.sh runs the quick ones; CI runs this after it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test reliability

jobs=$(nproc)
werror=OFF
[[ ${CI:-} == true ]] && werror=ON
# The shipped optimisation with debug information, so that memcheck can tell the viewer's own
# source lines from the driver's and gdb can find the frame loop.
cmake -S . -B build-reliability -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g \
  -DQUELLMOOR_BUILD_TESTS=ON -DQUELLMOOR_WERROR="$werror" >/dev/null
# The sanitized tree is scripts/test.sh's; it is only configured here when this runs on its own.
if [[ ! -f build-sanitize/CMakeCache.txt ]]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUELLMOOR_SANITIZE=ON -DQUELLMOOR_BUILD_TESTS=ON \
    -DQUELLMOOR_WERROR="$werror" >/dev/null
fi
cmake --build build-sanitize --parallel "$jobs" --target quellmoor &
sanitized=$!
cmake --build build-reliability --parallel "$jobs" --target quellmoor reliability_storm_test
wait "$sanitized"

output=$PWD/build-reliability/reliability-output
rm -rf "$output"
mkdir -p "$output"
passed=0
failed=0
check() {
  local name=$1
  shift
  echo "=== $name"
  local started=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed in $((SECONDS - started)) s"
  else
    failed=$((failed + 1))
    echo "=== $name: FAILED after $((SECONDS - started)) s"
  fi
}

export QUELLMOOR_STORMS=1
check "storms, shipped viewer" \
  ctest --test-dir build-reliability --label-regex '^storm$' --output-on-failure --parallel "$jobs"
# The driver is unloaded by glfwTerminate before LeakSanitizer looks, which turns what it still
# holds into leaks of unknown modules: leaks are memcheck's to find, here ASan and UBSan stop the
# viewer at the first bad access or undefined operation.
check "storms, viewer built with AddressSanitizer and UndefinedBehaviorSanitizer" \
  env QUELLMOOR_STORM_VIEWER="$PWD/build-sanitize/quellmoor" ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-reliability --label-regex '^storm$' --output-on-failure --parallel "$jobs"
check "memcheck" \
  tests/with-xvfb.sh tests/reliability/memcheck.py --viewer build-reliability/quellmoor --source-root . \
  --suppressions tests/sanitizer-suppressions/memcheck.supp --output "$output/memcheck"
check "long run" \
  tests/with-xvfb.sh tests/reliability/long_run.py --viewer build-reliability/quellmoor --output "$output/long-run"

echo "reliability: $passed passed, $failed failed"
((failed == 0))
