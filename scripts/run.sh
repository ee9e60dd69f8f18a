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
source scripts/lib/private-xvfb.bash

title="Quellmoor 9"
screenshot=$PWD/build/screenshot.png
output=$PWD/build/run-output  # the viewer's console and the X server's log
mkdir -p "$output"
rm -f "$screenshot"

viewer=
cleanup() {
  if [[ -n $viewer ]]; then
    kill "$viewer" 2>/dev/null || true
    wait "$viewer" 2>/dev/null || true
  fi
  stop_private_xvfb
}
trap cleanup EXIT

show_stderr() {
  if [[ -s $output/stderr ]]; then
    echo "The viewer's stderr:" >&2
    sed 's/^/  /' "$output/stderr" >&2
  fi
}
fail() {
  echo "run.sh: $*" >&2
  show_stderr
  exit 1
}
# Fails if the viewer has ended, with its exit status and what it said.
check_viewer_running() {
  kill -0 "$viewer" 2>/dev/null && return 0
  local status=0
  wait "$viewer" || status=$?
  viewer=
  fail "the viewer ended with status $status $1"
}

start_private_xvfb 1280x1024 "$output/xvfb.log" || fail "no private X server"
build/quellmoor >"$output/stdout" 2>"$output/stderr" &
viewer=$!

# Every wait is bounded: the window within 30 s, its first frame within 30 s more.
window=
deadline=$((SECONDS + 30))
while ((SECONDS < deadline)); do
  check_viewer_running "before its window appeared"
  window=$(timeout 5 xdotool search --name "^$title\$" 2>/dev/null | head -n 1) || true
  [[ -n $window ]] && break
  sleep 0.25
done
[[ -n $window ]] || fail "no window titled \"$title\" appeared within 30 s"

# The window is mapped black; every frame starts by clearing it to the sky, so the first picture
# that is not all black is the first frame shown.
shot=$output/screenshot.png
brightest=0
deadline=$((SECONDS + 30))
while ((SECONDS < deadline)); do
  check_viewer_running "before its first frame was shown"
  if timeout 10 /usr/bin/import -window "$window" "$shot" 2>>"$output/import.log"; then
    brightest=$(timeout 10 identify -format '%[max]' "$shot" 2>>"$output/import.log") || brightest=0
    [[ $brightest != 0 ]] && break
  fi
  sleep 0.25
done
[[ $brightest != 0 ]] || fail "the window showed no frame within 30 s (see $output/import.log)"
check_viewer_running "while its picture was taken"
mv "$shot" "$screenshot"
echo "The viewer's picture is in $screenshot"
# A viewer that runs on but says something (a shader pair it could not build) shows it here.
show_stderr
