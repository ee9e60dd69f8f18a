#!/usr/bin/env bash
# Runs a command under a private headless KWin (kwin_wayland --virtual), KDE Plasma's compositor, as
# with-sway.sh does under sway: a runtime folder of its own (mode 0700) holds the Wayland socket, a
# D-Bus session bus of its own carries KWin's scripting, and both stop afterwards.
# Usage: with-kwin.sh [-s WIDTHxHEIGHT] command [args...]   (the virtual output's size, 1600x1200 unless given)
# The command sees QUELLMOOR_E2E_DESKTOP=kwin, XDG_RUNTIME_DIR, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS
# and QUELLMOOR_E2E_KWIN_LOG (KWin's output, where its scripts print), and no DISPLAY: there is no
# Xwayland.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop-session.bash"

screen=1600x1200
if [[ ${1:-} == -s ]]; then
  screen=$2
  shift 2
fi
[[ $screen =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "with-kwin: the size '$screen' is not WIDTHxHEIGHT" >&2; exit 1; }
width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]}
for program in kwin_wayland dbus-daemon dbus-send; do
  command -v $program >/dev/null || { echo "with-kwin: $program is not installed (Debian: kwin-wayland, dbus-daemon, dbus-bin)" >&2; exit 1; }
done

desktop_session_begin with-kwin
runtime=$(desktop_session_folder with-kwin)
desktop_session_remove "$runtime"

unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SESSION_MANAGER
export XDG_RUNTIME_DIR=$runtime
# KWin keeps its settings and the outputs' scales in these: private, so that a scale set by one
# run neither leaks into the user's desktop nor into the next run.
export XDG_CONFIG_HOME=$runtime/config XDG_DATA_HOME=$runtime/data XDG_CACHE_HOME=$runtime/cache XDG_STATE_HOME=$runtime/state
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"

dbus-daemon --session --nofork --nopidfile --address="unix:path=$runtime/bus" >"$runtime/dbus.log" 2>&1 &
desktop_session_started $! "the D-Bus daemon"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus

# Without the permission check any client may use the fake input protocol, as the harness's keys do.
# No lock screen, global shortcuts or activities: nothing of a session that a test would meet.
export KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QUELLMOOR_E2E_KWIN_LOG=$runtime/kwin.log
kwin_wayland --virtual --no-lockscreen --no-global-shortcuts --no-kactivities --socket wayland-kwin \
  --width "$width" --height "$height" >"$QUELLMOOR_E2E_KWIN_LOG" 2>&1 &
desktop_session_started $! KWin

# KWin is ready once its scripting answers on the bus; the Wayland socket exists by then.
kwin_answers() {
  [[ -S $runtime/wayland-kwin ]] &&
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
desktop_session_wait 30 kwin_answers "$runtime/dbus.log" "$QUELLMOOR_E2E_KWIN_LOG"
export WAYLAND_DISPLAY=wayland-kwin

desktop_session_run kwin "$@"
