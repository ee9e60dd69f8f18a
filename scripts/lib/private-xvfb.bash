# A private X server for the scripts and tests that need a display: sourced, not run.

# start_private_xvfb WIDTHxHEIGHT LOG: starts Xvfb on a free display number with its messages in
# LOG, sets xvfb_pid and exports DISPLAY. The caller stops it with stop_private_xvfb (from a trap).
start_private_xvfb() {
  local screen=$1 log=$2 fifo_dir display
  fifo_dir=$(mktemp -d)
  mkfifo "$fifo_dir/display"
  # -displayfd lets the server pick a free display number and tell us which.
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$log" &
  xvfb_pid=$!
  if ! read -r -t 20 display <"$fifo_dir/display"; then
    rm -rf "$fifo_dir"
    echo "Xvfb did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  rm -rf "$fifo_dir"
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY
}

stop_private_xvfb() {
  [[ -n ${xvfb_pid:-} ]] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}
