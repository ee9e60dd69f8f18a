#!/usr/bin/env bash
# Runs a command on a private Xvfb of its own, on a free display number, and stops the server afterwards.
# Usage: with-xvfb.sh [-s WIDTHxHEIGHT] command [args...]
set -euo pipefail

screen=1600x1200
if [[ ${1:-} == -s ]]; then
  screen=$2
  shift 2
fi

fifo_dir=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
# -displayfd lets the server pick a free display number and tell us which.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 20 display <"$fifo_dir/display"; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$fifo_dir/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$@"
