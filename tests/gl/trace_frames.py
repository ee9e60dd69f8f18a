#!/usr/bin/env python3
# Traces the real viewer with apitrace for a moment, quits it with ESC, and checks the GL calls
# of every whole frame: the stack's reset uploads right after the clear, then both walls' draws.
# Usage (on an X display, or under tests/with-sway.sh for wayland):
#   trace_frames.py <quellmoor_viewer_session> x11|wayland <libraries to preload> <viewer executable>
# (the libraries, joined by colons: see traced())
import os
import re
import subprocess
import sys
import tempfile

# The session program drives the viewer on either display server (tests/support/viewer_session.cpp):
# here some hundreds of frames, the same number on both.
SESSION_STEPS = ["frames:800"]
# What ends a frame on each display server: GLFW swaps through GLX on X11 and through EGL on Wayland.
SWAPS = ("glXSwapBuffers", "eglSwapBuffers")
WINDOW_SYSTEM = ("glX", "egl")

IDENTITY4 = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
IDENTITY3 = [1, 0, 0, 0, 1, 0, 0, 0, 1]
# Column-major model matrices of the two walls: moved to z 7.5, and moved to z -7.5 and mirrored in z.
FIRST_WALL = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -50, 0, 7.5, 1]
SECOND_WALL = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -50, 0, -7.5, 1]
MIRROR3 = [1, 0, 0, 0, 1, 0, 0, 0, -1]
FANS = [(0, 4), (4, 4), (8, 4), (12, 4), (16, 4)]

CALL = re.compile(r"^\d+ (\w+)\((.*)\)(?: = (.*))?$")


def fail(message):
    # Named after the script that runs, as gl_validity.py fails through this module's dump() too.
    print("%s: %s" % (os.path.splitext(os.path.basename(sys.argv[0]))[0], message), file=sys.stderr)
    sys.exit(1)


def traced(command, preload, trace_path):
    """`command` run with apitrace's wrapper loaded into it, tracing to `trace_path`; `preload` is the
    colon-separated list of libraries these scripts are given: on X11 tests/gl/libgl_redirect.cpp's
    library and then apitrace's GLX wrapper, on Wayland apitrace's EGL wrapper alone, which answers
    GLFW 3.4's request for libEGL.so.1 with itself as the GLX one does for libGL.so.1.

    The wrapper records the calls a program makes through it: it is preloaded, and when the program
    opens libGL.so.1 it hands out itself. GLFW 3.3 opens libGL.so.1, but GLFW 3.4 opens libGLX.so.0,
    which the wrapper lets through, and then nothing is traced. So the viewer loads the wrapper as
    apitrace's manual describes for tracing by hand (LD_PRELOAD and TRACE_FILE, no `apitrace trace`),
    after a library that turns a request for libGLX.so.0 into one for libGL.so.1; with GLFW 3.3 it has
    nothing to do. The simpler ways are shut: GLFW reads no variable naming the library it opens, and
    a folder on LD_LIBRARY_PATH where libGLX.so.0 is the wrapper would also answer the real libGL.so.1
    the wrapper loads, which needs the real libGLX.so.0. `apitrace trace` itself puts its wrapper
    first on LD_PRELOAD, where GLFW's request would reach the redirect only after the wrapper let it by.
    """
    libraries = [name for name in preload.split(":") + os.environ.get("LD_PRELOAD", "").split(":") if name]
    return ["env", "LD_PRELOAD=" + ":".join(libraries), "TRACE_FILE=" + trace_path, *command]


def run_session(session, server, steps, command, output_stem):
    """Runs `command` through the session program's `steps` and then ESC, on the desktop the wrapper
    this script runs under named (`server` is its display server); returns the program's status (the
    viewer's, or 1 when the session could not be run) and what it said."""
    done = subprocess.run([session, output_stem, *steps, "--", *command], capture_output=True, text=True, timeout=600)
    return done.returncode, done.stdout + done.stderr


def on_x_display(server, command):
    """`command` where glretrace can replay: it speaks GLX alone, so a Wayland run's trace is replayed
    on a private Xvfb (eglretrace, its EGL counterpart, stops at its first call on Debian 13's
    apitrace 11.1: "unavailable function eglGetProcAddress", under every waffle platform)."""
    if server == "x11":
        return command
    return [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "with-xvfb.sh"), *command]


def dump(trace_path, what_ran):
    """The text of a trace; `what_ran` is the traced program's output, told if there is no trace."""
    if not os.path.exists(trace_path):
        fail("apitrace's wrapper wrote no trace: it saw no GL call. The traced program's output:\n" + what_ran)
    done = subprocess.run(["apitrace", "dump", "--color=never", trace_path], capture_output=True, text=True)
    if done.returncode != 0:
        fail("apitrace dump ended with status %d:\n%s" % (done.returncode, done.stderr))
    return done.stdout


def run_viewer(session, server, viewer, preload, folder):
    """Runs the viewer under apitrace for some hundreds of frames, then presses ESC; returns the trace's path
    and the viewer's output."""
    trace_path = os.path.join(folder, "viewer.trace")
    stem = os.path.join(folder, "viewer")
    status, said = run_session(session, server, SESSION_STEPS, traced([viewer], preload, trace_path), stem)
    with open(stem + ".stdout") as out, open(stem + ".stderr") as err:
        output = out.read() + err.read()
    if status != 0:
        fail("the traced viewer did not run its course (status %d): %s\nits output:\n%s" % (status, said, output))
    return trace_path, output


def numbers(text):
    return [float(x) for x in re.findall(r"-?[\d.]+(?:e-?\d+)?", text)]


def arguments(text):
    """name = value pairs of one call, values left as text ({...} kept whole)."""
    result, depth, start = {}, 0, 0
    parts = []
    for i, c in enumerate(text):
        if c in "{[(":
            depth += 1
        elif c in "}])":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    for part in parts:
        if "=" in part:
            name, value = part.split("=", 1)
            result[name.strip()] = value.strip()
    return result


def parse(dump):
    calls = []
    for line in dump.splitlines():
        match = CALL.match(line)
        if match:
            calls.append((match.group(1), arguments(match.group(2)), match.group(3)))
    return calls


def without_resize(frame, projection):
    """`frame` without the resize it may open with (the projection's upload, then the viewport, made by
    the viewer's framebuffer-size callback as the events of the frame before are read), and whether
    it had one. GLFW's Wayland backend reports the window's first size as such a resize."""
    if ([c[0] for c in frame[:2]] == ["glUniformMatrix4fv", "glViewport"] and
            int(frame[0][1]["location"]) == projection):
        return frame[2:], True
    return frame, False


def check_frame(index, frame, model, normal):
    def where():
        names = [c[0] for c in frame]
        return "frame %d: %s%s" % (index, names[:12], " ..." if len(names) > 12 else "")

    names = [c[0] for c in frame]
    if names[:3] != ["glClear", "glUniformMatrix4fv", "glUniformMatrix3fv"]:
        fail("the frame does not start with the clear and the reset uploads; " + where())
    upload4, upload3 = frame[1][1], frame[2][1]
    if int(upload4["location"]) != model or upload4["transpose"] != "GL_FALSE":
        fail("the first upload is not model, untransposed; " + where())
    if numbers(upload4["value"]) != IDENTITY4:
        fail("model after the clear is %s, not the identity" % upload4["value"])
    if int(upload3["location"]) != normal or upload3["transpose"] != "GL_TRUE":
        fail("the second upload is not norm_mat with transpose GL_TRUE; " + where())
    if numbers(upload3["value"]) != IDENTITY3:
        fail("norm_mat after the clear is %s, not the identity" % upload3["value"])

    # Each run of five fans is drawn with the model and norm_mat last sent before it.
    draws, last4, last3, walls = [], None, None, []
    for name, args, _ in frame:
        if name == "glUniformMatrix4fv":
            last4 = numbers(args["value"])
        elif name == "glUniformMatrix3fv":
            last3 = numbers(args["value"])
        elif name == "glDrawArrays":
            if args["mode"] != "GL_TRIANGLE_FAN":
                fail("a draw is not a triangle fan; " + where())
            draws.append((int(args["first"]), int(args["count"])))
            if len(draws) % 5 == 1:
                walls.append((last4, last3))
    if draws != FANS + FANS:
        fail("frame %d draws %s, not the five fans twice" % (index, draws))
    if walls[0] != (FIRST_WALL, IDENTITY3):
        fail("frame %d draws the first wall with model %s, norm_mat %s" % (index, walls[0][0], walls[0][1]))
    if walls[1] != (SECOND_WALL, MIRROR3):
        fail("frame %d draws the second wall with model %s, norm_mat %s" % (index, walls[1][0], walls[1][1]))


def main():
    if len(sys.argv) != 5:
        fail("usage: trace_frames.py <quellmoor_viewer_session> x11|wayland <libraries to preload> <viewer executable>")
    session, server, preload, viewer = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="quellmoor-trace-") as folder:
        trace_path, output = run_viewer(session, server, viewer, preload, folder)
        calls = parse(dump(trace_path, output))

    locations = {}
    for name, args, result in calls:
        if name == "glGetUniformLocation":
            locations[args["name"].strip('"')] = int(result)
    if locations.get("model", -1) < 0 or locations.get("norm_mat", -1) < 0 or locations.get("proj", -1) < 0:
        fail("model, norm_mat or proj was not found: %s" % locations)

    # Frames are the calls between two swaps. GLFW clears and swaps a new window once itself, and
    # the viewer's first frame shares its stretch with the set-up: both are left out.
    frames, current = [], []
    for call in calls:
        if call[0] in SWAPS:
            frames.append(current)
            current = []
        elif not call[0].startswith(WINDOW_SYSTEM):
            current.append(call)
    set_up = [i for i, frame in enumerate(frames) if any(c[0] == "glCreateProgram" for c in frame)]
    if len(set_up) != 1:
        fail("the shader program was created in %d frames, not once" % len(set_up))
    frames = frames[set_up[0] + 1:]
    if len(frames) < 3:
        fail("only %d whole frames were traced after the first" % len(frames))
    resized = 0
    for index, frame in enumerate(frames, start=2):
        frame, resize = without_resize(frame, locations["proj"])
        resized += resize
        check_frame(index, frame, locations["model"], locations["norm_mat"])
    # Nothing resizes the window here: only the first size may come as a resize.
    if resized > 1:
        fail("%d frames open with a resize; the window was never resized" % resized)
    print("trace_frames: %s: %d whole frames checked (model at %d, norm_mat at %d), %d opening with the first "
          "size" % (server, len(frames), locations["model"], locations["norm_mat"], resized))


if __name__ == "__main__":
    main()
