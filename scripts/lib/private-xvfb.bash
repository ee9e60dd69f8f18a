# A private X server for the scripts and tests that need a display: sourced, not run.

# start_private_xvfb WIDTHxHEIGHT LOG: starts Xvfb on a free display number with its messages in
# LOG, sets xvfb_pid and exports DISPLAY, and XDG_RUNTIME_DIR as a new empty folder of mode 0700: a
# desktop session has both, and without the second libwayland, which GLFW 3.4 tries before X11,
# complains on stderr. No Wayland socket is in it, so GLFW goes on to X11. The caller stops the
# server and removes the folder with stop_private_xvfb (from a trap).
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
  private_runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/private-xvfb-runtime.XXXXXX") || return 1
  chmod 0700 "$private_runtime_dir"
  export XDG_RUNTIME_DIR=$private_runtime_dir
}

stop_private_xvfb() {
  if [[ -n ${xvfb_pid:-} ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
  if [[ -n ${private_runtime_dir:-} ]]; then
    rm -rf "$private_runtime_dir"
    private_runtime_dir=
  fi
}
