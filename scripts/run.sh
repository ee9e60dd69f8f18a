#!/usr/bin/env bash
# Installs what is missing, builds the viewer (build/quellmoor) and runs it. With no display, it runs
# the viewer on a private Xvfb, saves a screenshot of its first frames and says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake --preset default
cmake --build --preset default --parallel "$(nproc)"

if [[ -n ${DISPLAY:-} ]]; then
  exec build/quellmoor
fi

echo "No display: running the viewer on a private Xvfb and taking a screenshot."
scripts/install-deps.sh headless
source scripts/lib/headless-screenshot.bash

screenshot=$PWD/build/screenshot.png
headless_screenshot build/quellmoor "$screenshot" "$PWD/build/run-output"  # the viewer's console and the X server's log
echo "The viewer's picture is in $screenshot"
# A viewer that runs on but says something (a shader pair it could not build) shows it here.
headless_show_stderr
