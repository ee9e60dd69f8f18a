#!/usr/bin/env bash
# The checks that need no build and take seconds, so that a fault there fails first: the layers'
# includes point one way, the links, paths and presets the README and docs/ name exist, and the C++
# is formatted as .clang-format says. scripts/test.sh runs them before it builds; CI before anything.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 scripts/check-includes.py
python3 scripts/check-links.py
scripts/check-format.sh
