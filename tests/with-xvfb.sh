#!/usr/bin/env bash
# Runs a command on a private Xvfb of its own, on a free display number, and stops the server afterwards.
# Usage: with-xvfb.sh [-s WIDTHxHEIGHT] command [args...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/private-xvfb.bash"

screen=1600x1200
if [[ ${1:-} == -s ]]; then
  screen=$2
  shift 2
fi

log=$(mktemp)
trap 'stop_private_xvfb; rm -f "$log"' EXIT
start_private_xvfb "$screen" "$log" || { echo "with-xvfb: no private X server" >&2; exit 1; }
"$@"
