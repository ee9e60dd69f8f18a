#!/usr/bin/env bash
# Installs what is missing, builds the viewer and its tests (build-test/), and runs the suite: every
# test but the heavier checks (the storms, memcheck, the long run, GL validity and the sanitized
# tree), which are scripts/reliability.sh's. Tests that need a display start a private display
# server of their own. Extra arguments go to ctest; `scripts/test.sh -L unit` builds and runs the unit
# layer alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test
# Before any build: the includes, the links and the format (seconds).
scripts/check-source.sh

werror=OFF
[[ ${CI:-} == true ]] && werror=ON
jobs=$(nproc)
cmake --preset test -DQUELLMOOR_WERROR="$werror"
# The unit layer alone needs only its own tests built.
targets=()
[[ "$*" == "-L unit" ]] && targets=(--target quellmoor quellmoor_unit_tests)
cmake --build --preset test --parallel "$jobs" "${targets[@]}"
ctest --preset test --parallel "$jobs" "$@"
