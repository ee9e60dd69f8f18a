# What the tests/with-*.sh wrappers share, each starting one private desktop for a command: sourced,
# not run. A wrapper makes its folder, starts its servers, waits until they answer, then runs the
# command with the desktop named, and everything it started stops with it. Adding a desktop:
# docs/testing.md.

# desktop_session_begin WRAPPER: the wrapper's name for its messages (with-sway), and the stop on
# exit: the processes given to desktop_session_started end, the last started first, then the
# commands given to desktop_session_on_stop run, then the folders given to desktop_session_remove go.
desktop_session_begin() {
  desktop_wrapper=$1
  desktop_pids=()
  desktop_names=()
  desktop_stops=()
  desktop_folders=()
  trap desktop_session_stop EXIT
}
desktop_session_on_stop() { desktop_stops+=("$1"); }

desktop_session_stop() {
  local i
  for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
    kill "${desktop_pids[i]}" 2>/dev/null || true
    wait "${desktop_pids[i]}" 2>/dev/null || true
  done
  for ((i = 0; i < ${#desktop_stops[@]}; i++)); do ${desktop_stops[i]}; done
  for ((i = 0; i < ${#desktop_folders[@]}; i++)); do rm -rf "${desktop_folders[i]}"; done
}

# desktop_session_folder PREFIX: a new folder of mode 0700 for the desktop's sockets and settings,
# printed; removed at the stop. A desktop's runtime folder (XDG_RUNTIME_DIR) must be its user's alone.
desktop_session_folder() {
  local folder
  folder=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  chmod 0700 "$folder"
  printf '%s\n' "$folder"
}
desktop_session_remove() { desktop_folders+=("$1"); }

# desktop_session_started PID WHAT: a process of the desktop (WHAT names it: "sway"), stopped at the
# end; while desktop_session_wait waits, its end stops the wait.
desktop_session_started() {
  desktop_pids+=("$1")
  desktop_names+=("$2")
}

# desktop_session_wait SECONDS CHECK LOG...: polls the command CHECK until it succeeds; if a started
# process ends first, or SECONDS pass, says so with the LOGs and exits 1.
desktop_session_wait() {
  local seconds=$1 check=$2 i
  shift 2
  local deadline=$((SECONDS + seconds))
  until $check; do
    for ((i = 0; i < ${#desktop_pids[@]}; i++)); do
      if ! kill -0 "${desktop_pids[i]}" 2>/dev/null; then
        echo "$desktop_wrapper: ${desktop_names[i]} ended at start:" >&2
        cat "$@" >&2
        exit 1
      fi
    done
    if ((SECONDS >= deadline)); then
      echo "$desktop_wrapper: ${desktop_names[-1]} did not start within $seconds s:" >&2
      cat "$@" >&2
      exit 1
    fi
    sleep 0.05
  done
}

# desktop_named DESKTOP: tells the harness which desktop it runs on (QUELLMOOR_E2E_DESKTOP: x11,
# sway, gnome or kwin; tests/support/window_backend.h). Only a wrapper knows, so only they say it.
desktop_named() { export QUELLMOOR_E2E_DESKTOP=$1; }

# desktop_session_run DESKTOP COMMAND...: the command on the ready desktop; exits with its status,
# after the stop.
desktop_session_run() {
  desktop_named "$1"
  shift
  local status=0
  "$@" || status=$?
  exit "$status"
}

# start_x11_desktop WIDTHxHEIGHT LOG: the X11 desktop, a private Xvfb (scripts/lib/private-xvfb.bash),
# named for the harness; for tests/with-xvfb.sh and for scripts/windows-check.sh, which runs the
# end-to-end binaries against wine on one. The caller stops it with stop_private_xvfb.
# shellcheck source=../../scripts/lib/private-xvfb.bash
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/private-xvfb.bash"
start_x11_desktop() {
  start_private_xvfb "$@" || return 1
  desktop_named x11
}
