#!/usr/bin/env python3
# The viewer on a display server it cannot use, or loses: each ends it at once with status 1 and the
# viewer's own sentence, never a crash and never the silent 0 of a close by the user.
# Usage:
#   display_loss_test.py lost <viewer> <output folder>
#       under tests/with-sway.sh: the compositor exits under a running viewer, as one that crashes or
#       is killed does; under tests/with-xvfb.sh: the X server is killed under it
#   display_loss_test.py no-seat <viewer> <output folder>
#       wherever weston is installed: a headless weston of its own, which offers no seat (no keyboard,
#       no pointer), as kiosks and some remote sessions do
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import viewer_run  # noqa: E402

LOST = "quellmoor: the connection to the Wayland compositor was lost\n"
NO_SEAT = ("quellmoor: the Wayland compositor offers no seat for keyboard and pointer, and GLFW cannot start "
           "without one\n")
# How long an ending may take: the viewer is told at once, in its next wait for events.
END_SECONDS = 10


def fail(message):
    print("display_loss_test: " + message, file=sys.stderr)
    sys.exit(1)


def wait_end(viewer, output):
    try:
        status = viewer.wait(timeout=END_SECONDS)
    except subprocess.TimeoutExpired:
        viewer_run.end(viewer)
        fail(f"the viewer did not end within {END_SECONDS} s")
    with open(viewer_run.stderr_path(output)) as err:
        return status, err.read()


def sway_shows_viewer(pid):
    tree = viewer_run.run(["swaymsg", "-t", "get_tree"]).stdout
    return f'"pid": {pid},' in tree


def x_server_pid():
    # tests/with-xvfb.sh started the private server beside this script: its child, and our sibling.
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)
                name = fields[0].split("(", 1)[1]
                parent = int(fields[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if name == "Xvfb" and parent == os.getppid():
            return int(entry)
    fail("no Xvfb beside this test: run it under tests/with-xvfb.sh")


def lost(executable, output):
    viewer = viewer_run.start([executable], output)
    wayland = bool(os.environ.get("WAYLAND_DISPLAY"))
    if wayland:
        deadline = time.monotonic() + 20
        while not sway_shows_viewer(viewer.pid):
            if viewer.poll() is not None or time.monotonic() > deadline:
                viewer_run.end(viewer)
                fail("the viewer's window never appeared")
            time.sleep(0.05)
    else:
        viewer_run.find_window(viewer, 20, 0.05)
    time.sleep(0.5)  # a few frames in: the loop is running
    if wayland:
        viewer_run.run(["swaymsg", "exit"])
    else:
        os.kill(x_server_pid(), signal.SIGKILL)
    status, err = wait_end(viewer, output)
    if status != 1:
        fail(f"ended with status {status} on a lost display server, not 1; stderr: {err!r}")
    # X11's sentence is Xlib's, which ends the process itself; the Wayland one is the viewer's.
    if wayland and err != LOST:
        fail(f"said {err!r} on stderr, not {LOST!r}")
    if not wayland and not err:
        fail("said nothing on stderr")
    print(f"display_loss_test: lost display server: status 1, {err.strip()!r}")


def no_seat(executable, output):
    runtime = tempfile.mkdtemp(prefix="display-loss-weston.")
    os.chmod(runtime, 0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
    env["XDG_RUNTIME_DIR"] = runtime
    socket = "quellmoor-no-seat"
    with open(os.path.join(output, "weston.log"), "w") as log:
        weston = subprocess.Popen(["weston", "--backend=headless", "--no-config", "--socket=" + socket],
                                  env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, socket)):
            if weston.poll() is not None or time.monotonic() > deadline:
                fail(f"weston did not start (log: {output}/weston.log)")
            time.sleep(0.05)
        env["WAYLAND_DISPLAY"] = socket
        viewer = viewer_run.start([executable], output, env=env)
        status, err = wait_end(viewer, output)
        if status != 1 or err != NO_SEAT:
            fail(f"under a compositor with no seat: status {status}, stderr {err!r}; expected 1 and {NO_SEAT!r}")
        print("display_loss_test: no seat: status 1, the sentence")
    finally:
        viewer_run.end(weston)
        subprocess.run(["rm", "-rf", runtime], check=False)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("lost", "no-seat"):
        fail("usage: display_loss_test.py lost|no-seat <viewer executable> <output folder>")
    case, executable, output = sys.argv[1:]
    os.makedirs(output, exist_ok=True)
    (lost if case == "lost" else no_seat)(executable, output)


if __name__ == "__main__":
    main()
