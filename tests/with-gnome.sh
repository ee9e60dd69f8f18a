#!/usr/bin/env bash
# Runs a command under a private headless gnome-shell, as with-sway.sh does under sway: a session bus
# of its own (dbus-run-session), a private system bus with a mock logind (python3-dbusmock's
# template) in place of the machine's, a runtime folder (mode 0700), a home and XDG folders of its
# own with the settings below, and the shell stopped afterwards.
# Usage: with-gnome.sh [-s WIDTHxHEIGHT[@RATEHz]] command [args...]   (the virtual monitor's mode)
# The command sees QUELLMOOR_E2E_DESKTOP=gnome, XDG_RUNTIME_DIR, WAYLAND_DISPLAY and
# DBUS_SESSION_BUS_ADDRESS (the shell's, where org.gnome.Shell.Eval, the Screenshot API, mutter's
# RemoteDesktop and DisplayConfig answer), and no DISPLAY: there is no Xwayland.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop-session.bash"

screen=1600x1200
if [[ ${1:-} == -s ]]; then
  screen=$2
  shift 2
fi
(($#)) || { echo "usage: with-gnome.sh [-s WIDTHxHEIGHT[@RATEHz]] command [args...]" >&2; exit 2; }
for program in gnome-shell dbus-run-session dbus-daemon gdbus; do
  command -v "$program" >/dev/null || {
    echo "with-gnome: $program is not installed (Debian: gnome-shell, dbus-daemon, libglib2.0-bin)" >&2
    exit 1
  }
done
python3 -c 'import dbusmock' 2>/dev/null || { echo "with-gnome: python3-dbusmock is not installed" >&2; exit 1; }

# Inside the private session bus: everything from here on runs in the second half of this script.
if [[ ${QUELLMOOR_WITH_GNOME_INSIDE:-} != 1 ]]; then
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
  desktop_session_begin with-gnome
  root=$(desktop_session_folder with-gnome)
  desktop_session_remove "$root"
  # The session bus logs every service it starts to its stderr: to a file instead, kept apart from
  # the command's.
  printf '#!/bin/sh\nexec dbus-daemon "$@" 2>>"%s/session-bus.log"\n' "$root" >"$root/session-bus"
  chmod +x "$root/session-bus"
  status=0
  QUELLMOOR_WITH_GNOME_INSIDE=1 QUELLMOOR_WITH_GNOME_ROOT=$root QUELLMOOR_WITH_GNOME_SCREEN=$screen \
    dbus-run-session --dbus-daemon="$root/session-bus" -- "$BASH" "$0" "$@" || status=$?
  exit "$status"
fi
unset QUELLMOOR_WITH_GNOME_INSIDE
root=$QUELLMOOR_WITH_GNOME_ROOT
screen=$QUELLMOOR_WITH_GNOME_SCREEN
unset QUELLMOOR_WITH_GNOME_ROOT QUELLMOOR_WITH_GNOME_SCREEN

export XDG_RUNTIME_DIR=$root/runtime HOME=$root/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_STATE_HOME=$HOME/.local/state
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"

desktop_session_begin with-gnome

# The shell asks logind for its session over the system bus: a bus of our own, the mock on it.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/system-bus
dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="$DBUS_SYSTEM_BUS_ADDRESS" --nofork \
  --nopidfile >"$root/system-bus.log" 2>&1 &
desktop_session_started $! "the system bus"
python3 -m dbusmock --system --template logind >"$root/logind.log" 2>&1 &
desktop_session_started $! "the mock logind"

# Settings from a key file in the private home, not the machine's dconf: the extension below on, no
# animations (a minimise is done when asked), and no key repeat (a tap whose release the viewer
# reads late must not repeat, as with-sway's keyboards).
cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'EOF'
[org/gnome/shell]
enabled-extensions=['quellmoor-e2e@quellmoor.test']
welcome-dialog-last-shown-version='999'
[org/gnome/desktop/interface]
enable-animations=false
[org/gnome/desktop/peripherals/keyboard]
repeat=false
[org/gnome/desktop/session]
idle-delay=uint32 0
[org/gnome/desktop/screensaver]
lock-enabled=false
[org/gnome/desktop/notifications]
show-banners=false
EOF
export GSETTINGS_BACKEND=keyfile

# The shell's unsafe mode opens org.gnome.Shell.Eval and the Screenshot API to any caller: this
# session's own, where only the tests are. The overview the shell opens at start-up is closed, so
# that windows are shown as on a desktop.
extension=$XDG_DATA_HOME/gnome-shell/extensions/quellmoor-e2e@quellmoor.test
mkdir -p "$extension"
cat >"$extension/metadata.json" <<'EOF'
{"uuid": "quellmoor-e2e@quellmoor.test", "name": "Quellmoor e2e", "description": "Unsafe mode for the tests",
 "shell-version": ["48"]}
EOF
cat >"$extension/extension.js" <<'EOF'
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class QuellmoorE2e extends Extension {
    enable() {
        global.context.unsafe_mode = true;
        const ready = () => { Main.overview.hide(); global.quellmoorReady = true; };
        if (Main.layoutManager._startingUp)
            Main.layoutManager.connectObject('startup-complete', ready, this);
        else
            ready();
    }

    disable() {
        Main.layoutManager.disconnectObject(this);
        global.context.unsafe_mode = false;
    }
}
EOF

export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
display=wayland-quellmoor
gnome-shell --headless --wayland --no-x11 --wayland-display "$display" --virtual-monitor "$screen" \
  >"$root/gnome-shell.log" 2>&1 &
desktop_session_started $! gnome-shell

# Ready once the extension has seen the start-up end: Eval answers, unsafe mode is on, the overview
# is closed.
shell_ready() {
  local said
  said=$(gdbus call --session --timeout 5 --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval 'global.quellmoorReady === true && !Main.overview.visible' 2>/dev/null) || return 1
  [[ $said == "(true, 'true')" ]]
}
desktop_session_wait 60 shell_ready "$root/gnome-shell.log" "$root/logind.log" "$root/session-bus.log"

export WAYLAND_DISPLAY=$display
desktop_session_run gnome "$@"
