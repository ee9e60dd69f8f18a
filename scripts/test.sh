#!/usr/bin/env bash
# Installs what is missing, builds the viewer and its tests, and runs the whole suite.
# Tests that need a display start a private Xvfb of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test

werror=OFF
[[ ${CI:-} == true ]] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUELLMOOR_BUILD_TESTS=ON -DQUELLMOOR_WERROR="$werror"
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
