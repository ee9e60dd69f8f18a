#!/usr/bin/env bash
# Installs what is missing, builds the viewer and runs it. With no display, it
# runs the viewer on a private Xvfb and saves a screenshot instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target quellmoor

if [[ -n ${DISPLAY:-} ]]; then
  exec build/quellmoor
fi

echo "No display: running the viewer on a private Xvfb and taking a screenshot."
scripts/install-deps.sh test
screenshot="$PWD/build/screenshot.png"
tests/with-xvfb.sh bash -c '
  build/quellmoor &
  viewer=$!
  window=$(xdotool search --sync --name "^Quellmoor 9$" | head -n 1)
  sleep 1  # let the first frames reach the window
  /usr/bin/import -window "$window" "$1"
  kill "$viewer"
  wait "$viewer" 2>/dev/null || true
' screenshot "$screenshot"
echo "The viewer's picture is in $screenshot"
