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
# The test tree has the shipped optimisation with debug information, so that memcheck can tell the
# viewer's own source lines from the driver's and gdb can find the frame loop. After scripts/test.sh
# both trees are built already.
cmake --preset test -DQUELLMOOR_WERROR="$werror" >/dev/null
cmake --preset sanitize -DQUELLMOOR_WERROR="$werror" >/dev/null
cmake --build --preset sanitize --parallel "$jobs" --target quellmoor &
sanitized=$!
cmake --build --preset test --parallel "$jobs" --target quellmoor reliability_storm_test quellmoor_viewer_session
wait "$sanitized"

output=$PWD/build-test/reliability-output
rm -rf "$output"
mkdir -p "$output"
passed=0
skipped=0
failed=0
check() {
  local name=$1
  shift
  echo "=== $name"
  local started=$SECONDS
  local status=0
  "$@" || status=$?
  if ((status == 0)); then
    passed=$((passed + 1))
    echo "=== $name: passed in $((SECONDS - started)) s"
  elif ((status == 77)); then  # tests/skip.sh: it cannot run here, and said why
    skipped=$((skipped + 1))
    echo "=== $name: skipped"
  else
    failed=$((failed + 1))
    echo "=== $name: FAILED after $((SECONDS - started)) s"
  fi
}

check "storms, shipped viewer" ctest --preset storm --parallel "$jobs"
# The driver is unloaded by glfwTerminate before LeakSanitizer looks, which turns what it still
# holds into leaks of unknown modules: leaks are memcheck's to find, here ASan and UBSan stop the
# viewer at the first bad access or undefined operation (the preset's options).
check "storms, viewer built with AddressSanitizer and UndefinedBehaviorSanitizer" \
  ctest --preset storm-sanitized --parallel "$jobs"
check "memcheck" ctest --preset memcheck --exclude-regex '\.wayland$'
check "memcheck, Wayland" ctest --preset memcheck --tests-regex '\.wayland$'
check "long run" \
  tests/with-xvfb.sh tests/reliability/long_run.py --viewer build-test/quellmoor \
  --session build-test/tests/support/quellmoor_viewer_session --output "$output/long-run"
check "long run, Wayland" build-test/tests/reliability/long-run-wayland.sh --output "$output/long-run-wayland"

echo "reliability: $passed passed, $skipped skipped, $failed failed"
((failed == 0))
