#!/usr/bin/env bash
# Runs a command under a private headless sway, the Wayland counterpart of with-xvfb.sh: a runtime
# folder of its own (mode 0700) holds the compositor's sockets, and the server stops afterwards.
# Usage: with-sway.sh [-s WIDTHxHEIGHT[@RATEHz]] command [args...]   (the output's mode; 60 Hz unless given)
# The command sees QUELLMOOR_E2E_DESKTOP=sway, XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK, and no
# DISPLAY: there is no Xwayland, so a client that cannot speak Wayland finds no display at all.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop-session.bash"

screen=1600x1200
if [[ ${1:-} == -s ]]; then
  screen=$2
  shift 2
fi
[[ $screen == *@* ]] || screen+=@60Hz
command -v sway >/dev/null || { echo "with-sway: sway is not installed (Debian: sway)" >&2; exit 1; }

desktop_session_begin with-sway
runtime=$(desktop_session_folder with-sway)
desktop_session_remove "$runtime"

# Every window floats at the size it asks for, as on a desktop, rather than being tiled to the
# output; no borders or title bars, so that a window's picture starts at its top-left corner. The
# output repaints at 60 Hz, a headless output's own rate, unless told otherwise; named, so that sway
# reports it to tests.
cat >"$runtime/sway.config" <<CONFIG
xwayland disable
output HEADLESS-1 mode ${screen} position 0 0 bg #000000 solid_color
default_border none
default_floating_border none
for_window [title=".*"] floating enable
for_window [app_id=".*"] floating enable
focus_follows_mouse no
CONFIG

unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
export XDG_RUNTIME_DIR=$runtime
# The headless backend with the CPU renderer needs no GPU, no seat and no input devices.
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway --config "$runtime/sway.config" >"$runtime/sway.log" 2>&1 &
desktop_session_started $! sway

# sway is ready once its IPC socket answers; the Wayland socket exists by then.
sway_answers() {
  socket=$(compgen -G "$runtime/sway-ipc.*.sock" | head -n 1 || true)
  display=$(cd "$runtime" && compgen -G 'wayland-[0-9]*' | grep -v '\.lock$' | head -n 1 || true)
  [[ -n $socket && -n $display ]] && SWAYSOCK=$socket swaymsg -t get_version >/dev/null 2>&1
}
desktop_session_wait 20 sway_answers "$runtime/sway.log"
export SWAYSOCK=$socket WAYLAND_DISPLAY=$display

desktop_session_run sway "$@"
