#!/usr/bin/env bash
# Installs what is missing, builds the viewer and its tests, and runs the whole suite.
# Tests that need a display start a private Xvfb of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test
# Before any build: the layers' includes point one way, and the C++ is formatted as .clang-format says.
python3 scripts/check-includes.py
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

werror=OFF
[[ ${CI:-} == true ]] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUELLMOOR_BUILD_TESTS=ON -DQUELLMOOR_WERROR="$werror"
# A second tree with AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer, built
# at the same time as the first; Debug, as it compiles in a third of the time and checks the same.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUELLMOOR_SANITIZE=ON -DQUELLMOOR_BUILD_TESTS=ON \
  -DQUELLMOOR_WERROR="$werror" >/dev/null
cmake --build build-sanitize --parallel "$(nproc)" >build-sanitize/build.log 2>&1 &
sanitized_build=$!
cmake --build build --parallel "$(nproc)" || { wait "$sanitized_build" || true; exit 1; }
wait "$sanitized_build" || { cat build-sanitize/build.log >&2; exit 1; }
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"

# The unit and GL tests again, sanitized. No suppressions are needed: the GL fixture keeps the
# driver loaded to the end, so what it holds stays reachable.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)" --label-regex '^(unit|gl)$'
