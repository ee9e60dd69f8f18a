#!/usr/bin/env bash
# Installs what is missing, builds the viewer and its tests (build-test/) and a sanitized tree
# (build-sanitize/), and runs the suite: every test but the storms, then the unit and GL tests again
# sanitized. The storms, memcheck and the long run are scripts/reliability.sh's. Tests that need a
# display start a private Xvfb of their own. Extra arguments go to the first ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test
# Before any build: the layers' includes point one way, the links, paths and presets the README and
# docs/ name exist, and the C++ is formatted as .clang-format says.
python3 scripts/check-includes.py
python3 scripts/check-links.py
scripts/check-format.sh

werror=OFF
[[ ${CI:-} == true ]] && werror=ON
jobs=$(nproc)
cmake --preset test -DQUELLMOOR_WERROR="$werror"
# The sanitized tree is built at the same time as the first.
cmake --preset sanitize -DQUELLMOOR_WERROR="$werror" >/dev/null
cmake --build --preset sanitize --parallel "$jobs" >build-sanitize/build.log 2>&1 &
sanitized_build=$!
cmake --build --preset test --parallel "$jobs" || { wait "$sanitized_build" || true; exit 1; }
wait "$sanitized_build" || { cat build-sanitize/build.log >&2; exit 1; }
ctest --preset test --parallel "$jobs" "$@"

# The GL fixture keeps the driver loaded to the end, so what it holds stays reachable; only what Mesa
# 25 itself loses is suppressed (tests/sanitizer-suppressions/lsan.supp). The sanitizers' options are
# the preset's.
ctest --preset sanitize --parallel "$jobs"
