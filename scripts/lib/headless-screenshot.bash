# A viewer run on a private Xvfb until its first frame is shown, and that frame saved: sourced, not
# run. scripts/run.sh runs the viewer it built so; scripts/package-check.sh the one the package installed.

# shellcheck source=private-xvfb.bash
source "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.bash"

# headless_screenshot VIEWER SCREENSHOT OUTPUT: runs VIEWER on a private Xvfb with its console and the
# X server's log in the folder OUTPUT, saves its first frame as SCREENSHOT and stops it again. On
# failure (the viewer ends first, or shows nothing within 30 s) it says so with the viewer's stderr
# and exits 1. Leaves headless_stderr set to the viewer's stderr file.
headless_screenshot() {
  local viewer_program=$1 screenshot=$2 output=$3 title="Quellmoor 9"
  headless_stderr=$output/stderr
  mkdir -p "$output"
  rm -f "$screenshot"
  headless_viewer=
  trap headless_cleanup EXIT

  start_private_xvfb 1280x1024 "$output/xvfb.log" || headless_fail "no private X server"
  "$viewer_program" >"$output/stdout" 2>"$output/stderr" &
  headless_viewer=$!

  # Every wait is bounded: the window within 30 s, its first frame within 30 s more.
  local window='' deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do
    headless_check_running "before its window appeared"
    window=$(timeout 5 xdotool search --name "^$title\$" 2>/dev/null | head -n 1) || true
    [[ -n $window ]] && break
    sleep 0.25
  done
  [[ -n $window ]] || headless_fail "no window titled \"$title\" appeared within 30 s"

  # The window is mapped black; every frame starts by clearing it to the sky, so the first picture
  # that is not all black is the first frame shown.
  local shot=$output/screenshot.png brightest=0
  deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do
    headless_check_running "before its first frame was shown"
    if timeout 10 /usr/bin/import -window "$window" "$shot" 2>>"$output/import.log"; then
      brightest=$(timeout 10 identify -format '%[max]' "$shot" 2>>"$output/import.log") || brightest=0
      [[ $brightest != 0 ]] && break
    fi
    sleep 0.25
  done
  [[ $brightest != 0 ]] || headless_fail "the window showed no frame within 30 s (see $output/import.log)"
  headless_check_running "while its picture was taken"
  mv "$shot" "$screenshot"
  headless_cleanup
  trap - EXIT
}

headless_cleanup() {
  if [[ -n ${headless_viewer:-} ]]; then
    kill "$headless_viewer" 2>/dev/null || true
    wait "$headless_viewer" 2>/dev/null || true
    headless_viewer=
  fi
  stop_private_xvfb
}

headless_show_stderr() {
  if [[ -s $headless_stderr ]]; then
    echo "The viewer's stderr:" >&2
    sed 's/^/  /' "$headless_stderr" >&2
  fi
}
headless_fail() {
  echo "${0##*/}: $*" >&2
  headless_show_stderr
  exit 1
}
# Fails if the viewer has ended, with its exit status and what it said.
headless_check_running() {
  kill -0 "$headless_viewer" 2>/dev/null && return 0
  local status=0
  wait "$headless_viewer" || status=$?
  headless_viewer=
  headless_fail "the viewer ended with status $status $1"
}
