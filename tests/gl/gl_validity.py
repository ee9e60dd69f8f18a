#!/usr/bin/env python3
# Traces the real viewer with apitrace through one scenario (keys and resizes with the shipped pair, or a
# pair that cannot be built) and replays the trace with glretrace, which reads glGetError after every
# call: any GL error or debug message fails. The shipped pair's trace is replayed on zink too.
# Usage (on an X display, or under tests/with-sway.sh for wayland):
#   gl_validity.py SESSION x11|wayland PRELOAD SCENARIO VIEWER SHADER_FOLDER SHIPPED_SHADER_FOLDER OUTPUT_FOLDER
# (SESSION: the quellmoor_viewer_session program; PRELOAD: the libraries that load apitrace's wrapper,
# joined by colons, trace_frames.traced. A Wayland run's trace is replayed on a private Xvfb. The
# run's files go into OUTPUT_FOLDER/x11 or OUTPUT_FOLDER/wayland.)
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import viewer_run  # noqa: E402
from trace_frames import SWAPS, WINDOW_SYSTEM, dump, on_x_display, parse, run_session, traced  # noqa: E402

# Every key of the viewer's key table (ESC, which ends the run, comes last), by X keysym, each pressed twice.
KEYS = ["Right", "Left", "Up", "Down", "minus", "equal", "shift+equal"]
# Window sizes in turn, back to the first at the end, through the smallest window each display server
# gives: on Wayland GLFW 3.4's title bar library, libdecor 0.2 (Debian 13), asks for content of at
# least 128 x 56 (xdg_toplevel.set_min_size) and answers a smaller configure with that size.
START_SIZE = (1024, 786)
SMALLEST = {"x11": (1, 1), "wayland": (128, 56)}


def resizes(server):
    return [(700, 500), (1300, 900), SMALLEST[server], START_SIZE]


# Frames drawn at start and after each key pair and resize: a few thousand in all, on both display
# servers alike (the session counts them as the server shows them), tens of thousands of calls.
FRAMES_EACH = 300


def session_steps(server):
    each = "frames:%d" % FRAMES_EACH
    return ([each] + [step for key in KEYS for step in ("key:%s:2" % key, each)] +
            [step for size in resizes(server) for step in ("resize:%dx%d" % size, each)])

# glretrace's own limits, not the viewer's calls: it cannot replay these window-system calls (GLX,
# or EGL's surface for a Wayland window, whose drawable it makes at the next eglMakeCurrent), and it
# says so.
REPLAYER_NOTES = re.compile(r"^\d+: warning: unsupported (glX\w+|eglCreatePlatformWindowSurfaceEXT) call$")
# What glretrace writes about a call: a debug message of the driver, an error flag, a warning of its own.
REPORT = re.compile(r"^(\d+): (message|warning|error): (.*)$")


def fail(message):
    print("gl_validity: " + message, file=sys.stderr)
    sys.exit(1)


def shipped(shipped_folder, name):
    with open(os.path.join(shipped_folder, name)) as source:
        return source.read()


def fill_folder(scenario, folder, shipped_folder):
    """Leaves in `folder` what the scenario's viewer reads; returns what its stderr must say."""
    if scenario == "keys_and_resizes":
        return None
    if scenario not in ("empty_shader_folder", "does_not_compile", "does_not_link"):
        fail("unknown scenario " + scenario)
    # The X11 and the Wayland run of a scenario share its viewer, and so its folder, and may run at
    # once: the folder is never removed, and each file is replaced whole, with the same text.
    os.makedirs(folder, exist_ok=True)
    if scenario == "empty_shader_folder":
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        return "Quellmoor.vert: cannot be opened"
    vertex, fragment = shipped(shipped_folder, "Quellmoor.vert"), shipped(shipped_folder, "Quellmoor.frag")
    if scenario == "does_not_compile":
        # The first statement of main loses its semicolon.
        at = fragment.index(";", fragment.index("main"))
        fragment, says = fragment[:at] + fragment[at + 1:], "fragment shader did not compile"
    elif scenario == "does_not_link":
        # A fragment stage without main compiles, but no program can be linked from it.
        fragment, says = re.sub(r"\bmain\s*\(", "shade(", fragment), "the shader program did not link"
    for name, text in (("Quellmoor.vert", vertex), ("Quellmoor.frag", fragment)):
        path = os.path.join(folder, name)
        with open("%s.%d" % (path, os.getpid()), "w") as out:
            out.write(text)
        os.replace("%s.%d" % (path, os.getpid()), path)
    return says


def trace_viewer(session, server, viewer, preload, trace_path, output):
    """Runs the viewer under apitrace through every key of the table and the resizes, then ends it with ESC."""
    status, said = run_session(session, server, session_steps(server), traced([viewer], preload, trace_path),
                               os.path.join(output, "viewer"))
    if status != 0:
        fail("the traced viewer did not run its course (status %d): %s\n%s" % (status, said, stderr_of(output)))


def stderr_of(output):
    """The viewer's stderr, without the notes of apitrace's wrapper."""
    with open(viewer_run.stderr_path(output)) as err:
        return "".join(line for line in err if not line.startswith("apitrace: "))


def check_the_run(server, calls, stderr_text, says):
    """The trace must show that the run did what the scenario is about, or its replay proves little."""
    if says is None and stderr_text != "":
        fail("the shipped pair's viewer wrote on stderr:\n" + stderr_text)
    if says is not None and (not stderr_text.startswith("quellmoor: no shading: ") or says not in stderr_text):
        fail("the viewer's stderr does not say '%s':\n%s" % (says, stderr_text))

    viewports = [(int(a["width"]), int(a["height"])) for name, a, _ in calls if name == "glViewport"]
    # GLFW's Wayland backend reports the first size the compositor gives the window, its own.
    while viewports and viewports[0] == START_SIZE:
        viewports.pop(0)
    if viewports != resizes(server):
        fail("the viewports set are %s, not the resizes %s" % (viewports, resizes(server)))
    # Every press of a table key moves the camera: the eye is sent once at start-up and once a press.
    eyes = sum(1 for name, _, _ in calls if name == "glUniform3fv")
    if says is None and eyes != 1 + 2 * len(KEYS):
        fail("the eye was sent %d times, not %d: a key press was lost" % (eyes, 1 + 2 * len(KEYS)))
    swaps = [i for i, (name, _, _) in enumerate(calls) if name in SWAPS]
    last_viewport = max(i for i, (name, _, _) in enumerate(calls) if name == "glViewport")
    if sum(1 for i in swaps if i > last_viewport) < 2:
        fail("the viewer stopped drawing after the last resize")


def replay(server, trace_path, environment=None, extra=()):
    done = subprocess.run(on_x_display(server, ["glretrace", *extra, trace_path]), capture_output=True,
                          env=environment, timeout=600)
    if done.returncode != 0:
        fail("glretrace ended with status %d:\n%s" % (done.returncode, done.stderr.decode(errors="replace")))
    return done


def problems_in(report, failing_call=None):
    """The lines of glretrace's report that tell of a GL error or a debug message. The compiler's or
    linker's report of the failure a scenario is made of (at `failing_call`) is not one: there the
    replay says what the viewer's own diagnostics said, and only an API error would count."""
    found = []
    for line in report.splitlines():
        report_line = REPORT.match(line)
        if not report_line or REPLAYER_NOTES.match(line):
            continue
        expected = int(report_line.group(1)) == failing_call and not re.search(r"glGetError|api error", line)
        if not expected:
            found.append(line)
    return found


def swaps_before_changes(calls):
    """Call numbers of the frame ends just before each move of the camera or resize, and of the last frame."""
    chosen, last_swap = [], None
    for number, name in calls:
        if name in SWAPS:
            last_swap = number
        elif name in ("glUniform3fv", "glViewport") and last_swap is not None:
            if not chosen or chosen[-1] != last_swap:
                chosen.append(last_swap)
    if last_swap is not None and (not chosen or chosen[-1] != last_swap):
        chosen.append(last_swap)
    return chosen


def pnm_frames(data):
    """The pictures of a glretrace PNM stream (-s -), as (width, height, bytes) in order."""
    frames, at = [], 0
    header = re.compile(rb"P6\s(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s")
    while at < len(data):
        match = header.match(data, at)
        if not match:
            fail("glretrace's snapshot stream is not PNM at byte %d" % at)
        width, height = int(match.group(1)), int(match.group(2))
        start = match.end()
        frames.append((width, height, data[start:start + 3 * width * height]))
        at = start + 3 * width * height
    return frames


def snapshots_of(frame_ends):
    """glretrace's options that write the pictures at these calls to its stdout, as a PNM stream."""
    return ["--snapshot-prefix=-", "--snapshot=" + ",".join(str(n) for n in frame_ends)]


def compare_on_zink(server, trace_path, frame_ends, llvmpipe):
    """The chosen frames replayed on zink over lavapipe must be identical to `llvmpipe`'s, the
    snapshots of the checked replay."""
    zink = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="zink")
    done = replay(server, trace_path, zink, snapshots_of(frame_ends))
    problems = problems_in(done.stderr.decode(errors="replace"))
    if problems:
        fail("the replay on zink reports:\n%s" % "\n".join(problems[:40]))
    renderer = subprocess.run(on_x_display(server, ["glretrace", "--dump-state=%d" % frame_ends[0], trace_path]),
                              capture_output=True, text=True, env=zink, timeout=600).stdout
    named = re.search(r'"GL_RENDERER": "([^"]*)"', renderer)
    renderer = named.group(1) if named else "?"
    if not renderer.startswith("zink"):
        fail("the zink replay ran on '%s'" % renderer)
    zink_frames = pnm_frames(done.stdout)
    if len(llvmpipe) != len(frame_ends) or len(zink_frames) != len(frame_ends):
        fail("%d frames asked for, %d from llvmpipe and %d from zink" %
             (len(frame_ends), len(llvmpipe), len(zink_frames)))
    for number, a, b in zip(frame_ends, llvmpipe, zink_frames):
        if a[:2] != b[:2]:
            fail("frame at call %d: %d x %d on llvmpipe, %d x %d on zink" % (number, *a[:2], *b[:2]))
        if a[2] != b[2]:
            differing = sum(1 for i in range(0, len(a[2]), 3) if a[2][i:i + 3] != b[2][i:i + 3])
            fail("frame at call %d (%d x %d): %d pixels differ between llvmpipe and zink" %
                 (number, a[0], a[1], differing))
    print("gl_validity: %d frames identical on llvmpipe and on %s" % (len(frame_ends), renderer))


def main():
    if len(sys.argv) != 9:
        fail("usage: gl_validity.py SESSION x11|wayland PRELOAD SCENARIO VIEWER SHADER_FOLDER SHIPPED_SHADER_FOLDER "
             "OUTPUT_FOLDER")
    session, server, preload = sys.argv[1:4]
    scenario, viewer, folder, shipped_folder, output = sys.argv[4:]
    output = os.path.join(output, server)
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    says = fill_folder(scenario, folder, shipped_folder)
    trace_path = os.path.join(output, "viewer.trace")
    trace_viewer(session, server, viewer, preload, trace_path, output)

    with open(viewer_run.stderr_path(output)) as err:
        text = dump(trace_path, err.read())
    calls = parse(text)
    check_the_run(server, calls, stderr_of(output), says)
    numbered = [(int(line.split(" ", 1)[0]), match.group(1)) for line in text.splitlines()
                for match in [re.match(r"^\d+ (\w+)\(", line)] if match]
    gl_calls = sum(1 for _, name in numbered if not name.startswith(WINDOW_SYSTEM))

    # The stage that does not compile is the last one compiled; a pair that does not link is linked once.
    failing = {"does_not_compile": "glCompileShader", "does_not_link": "glLinkProgram"}.get(scenario)
    failing_call = max((n for n, name in numbered if name == failing), default=None) if failing else None
    # The shipped pair's replay also writes the frames that are compared with zink's.
    frame_ends = swaps_before_changes(numbered) if scenario == "keys_and_resizes" else []
    checked = replay(server, trace_path, extra=snapshots_of(frame_ends) if frame_ends else ())
    problems = problems_in(checked.stderr.decode(errors="replace"), failing_call)
    if problems:
        # glretrace stops repeating a message after a few dozen of the same: these are not all of them.
        fail("%d GL calls replayed, and glretrace reports these %d lines (and then holds back repeats):\n%s%s" %
             (gl_calls, len(problems), "\n".join(problems[:60]), "\n..." if len(problems) > 60 else ""))
    frames = sum(1 for _, name in numbered if name in SWAPS)
    print("gl_validity: %s on %s: %d GL calls in %d frames replayed with glGetError after each: no error, no debug "
          "message%s" % (scenario, server, gl_calls, frames,
                         " beyond the %s's report of the failure at call %d" %
                         ("compiler" if scenario == "does_not_compile" else "linker", failing_call)
                         if failing_call else ""))
    if frame_ends:
        compare_on_zink(server, trace_path, frame_ends, pnm_frames(checked.stdout))


if __name__ == "__main__":
    main()
