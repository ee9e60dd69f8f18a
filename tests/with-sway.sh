#!/usr/bin/env bash
# Runs a command under a private headless sway, the Wayland counterpart of with-xvfb.sh: a runtime
# folder of its own (mode 0700) holds the compositor's sockets, and the server stops afterwards.
# Usage: with-sway.sh [-s WIDTHxHEIGHT[@RATEHz]] command [args...]   (the output's mode; 60 Hz unless given)
# The command sees XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK, and no DISPLAY: there is no
# Xwayland, so a client that cannot speak Wayland finds no display at all.
set -euo pipefail

screen=1600x1200
if [[ ${1:-} == -s ]]; then
  screen=$2
  shift 2
fi
[[ $screen == *@* ]] || screen+=@60Hz
command -v sway >/dev/null || { echo "with-sway: sway is not installed (Debian: sway)" >&2; exit 1; }

runtime=$(mktemp -d "${TMPDIR:-/tmp}/with-sway.XXXXXX")
chmod 0700 "$runtime"
sway_pid=
stop() {
  if [[ -n $sway_pid ]]; then
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap stop EXIT

# Every window floats at the size it asks for, as on a desktop, rather than being tiled to the
# output; no borders or title bars, so that a window's picture starts at its top-left corner. The
# output repaints at 60 Hz, a headless output's own rate, unless told otherwise; named, so that sway
# reports it to tests.
cat >"$runtime/sway.config" <<EOF
xwayland disable
output HEADLESS-1 mode ${screen} position 0 0 bg #000000 solid_color
default_border none
default_floating_border none
for_window [title=".*"] floating enable
for_window [app_id=".*"] floating enable
focus_follows_mouse no
EOF

unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
export XDG_RUNTIME_DIR=$runtime
# The headless backend with the CPU renderer needs no GPU, no seat and no input devices.
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway --config "$runtime/sway.config" >"$runtime/sway.log" 2>&1 &
sway_pid=$!

# sway is ready once its IPC socket answers; the Wayland socket exists by then.
deadline=$((SECONDS + 20))
while :; do
  if ! kill -0 "$sway_pid" 2>/dev/null; then
    echo "with-sway: sway ended at start:" >&2
    cat "$runtime/sway.log" >&2
    exit 1
  fi
  socket=$(compgen -G "$runtime/sway-ipc.*.sock" | head -n 1 || true)
  display=$(cd "$runtime" && compgen -G 'wayland-[0-9]*' | grep -v '\.lock$' | head -n 1 || true)
  if [[ -n $socket && -n $display ]] && SWAYSOCK=$socket swaymsg -t get_version >/dev/null 2>&1; then
    break
  fi
  if ((SECONDS >= deadline)); then
    echo "with-sway: sway did not start within 20 s:" >&2
    cat "$runtime/sway.log" >&2
    exit 1
  fi
  sleep 0.05
done
export SWAYSOCK=$socket WAYLAND_DISPLAY=$display

status=0
"$@" || status=$?
exit "$status"
