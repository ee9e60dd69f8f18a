#!/usr/bin/env bash
# Runs a command on a private Xvfb of its own, on a free display number, and stops the server afterwards;
# with -m, under a window manager (openbox) on that server, for the tests of what one does to a window.
# QUELLMOOR_E2E_DPI (tests/support/desktop_scale.h), when set to other than 96, becomes the server's
# Xft.dpi before anything else connects, as a desktop's display settings set it (GLFW reads it in
# glfwInit); the default screen is then 1600 x 1200 in the desktop's units, that many times the
# scale in pixels. -s gives the screen in pixels. The command sees QUELLMOOR_E2E_DESKTOP=x11.
# Usage: with-xvfb.sh [-s WIDTHxHEIGHT] [-m] command [args...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop-session.bash"

dpi=${QUELLMOOR_E2E_DPI:-96}
[[ $dpi =~ ^[1-9][0-9]*$ ]] || { echo "with-xvfb: QUELLMOOR_E2E_DPI is '$dpi', not a whole number" >&2; exit 1; }
screen=$((1600 * dpi / 96))x$((1200 * dpi / 96))
window_manager=false
while (($#)); do
  case $1 in
    -s) screen=$2; shift 2 ;;
    -m) window_manager=true; shift ;;
    *) break ;;
  esac
done

desktop_session_begin with-xvfb
log=$(mktemp)
desktop_session_remove "$log"
desktop_session_on_stop stop_private_xvfb
start_x11_desktop "$screen" "$log" || { echo "with-xvfb: no private X server" >&2; exit 1; }
if ((dpi != 96)); then
  xrdb -nocpp -merge <<<"Xft.dpi: $dpi" || { echo "with-xvfb: xrdb could not set Xft.dpi" >&2; exit 1; }
fi
if $window_manager; then
  # openbox runs its --startup command once it manages the screen, and the test starts only after
  # that, so that no window of the test maps unmanaged. Its own settings and caches stay in the
  # server's runtime folder.
  ready=$private_runtime_dir/window-manager-ready
  XDG_CONFIG_HOME=$private_runtime_dir XDG_CACHE_HOME=$private_runtime_dir \
    openbox --sm-disable --startup "touch $ready" >>"$log" 2>&1 &
  desktop_session_started $! openbox
  openbox_ready() { [[ -e $ready ]]; }
  desktop_session_wait 20 openbox_ready "$log"
fi
desktop_session_run x11 "$@"
