#!/usr/bin/env python3
# On a screen smaller than the window (tests/with-xvfb.sh -s 1024x768 -m, under openbox), traces the
# viewer's first frames with apitrace: its very first frame must be drawn with the viewport and the
# projection of its last, the size the window got. A viewer that hears of that size only from an
# event draws its first frame at the size it asked for, and a picture read back later cannot tell.
# Usage: first_frame_size.py SESSION x11 PRELOAD VIEWER   (as trace_frames.py)
import os
import sys
import tempfile

from trace_frames import SWAPS, dump, fail, numbers, parse, run_session, traced

# Some frames after the first, so that any size event still queued has been read.
SESSION_STEPS = ["frames:30"]
# The event of the size the viewer already took from the window may still come, and the resize rule
# applied to an unchanged height may move the field by a float's rounding; a frame drawn for the size
# asked for is some per cent off.
PROJECTION_TOLERANCE = 1e-5


def drawn_with(calls, projection):
    """For each frame that draws, in order, the viewport and projection of its first draw: each the
    last set before it (None for a viewport never set, the one the context started with)."""
    viewport = proj = None
    frames, drawn = [], False
    for name, args, _ in calls:
        if name in SWAPS:
            drawn = False
        elif name == "glViewport":
            viewport = (int(args["x"]), int(args["y"]), int(args["width"]), int(args["height"]))
        elif name == "glUniformMatrix4fv" and int(args["location"]) == projection:
            proj = numbers(args["value"])
        elif name == "glDrawArrays" and not drawn:
            frames.append((viewport, proj))
            drawn = True
    return frames


def main():
    if len(sys.argv) != 5:
        fail("usage: first_frame_size.py <quellmoor_viewer_session> x11 <libraries to preload> <viewer executable>")
    session, server, preload, viewer = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="quellmoor-first-frame-") as folder:
        trace_path, stem = os.path.join(folder, "viewer.trace"), os.path.join(folder, "viewer")
        status, said = run_session(session, server, SESSION_STEPS, traced([viewer], preload, trace_path), stem)
        if status != 0:
            fail("the traced viewer did not run its course (status %d): %s" % (status, said))
        calls = parse(dump(trace_path, said))

    projection = next((int(result) for name, args, result in calls
                       if name == "glGetUniformLocation" and args["name"].strip('"') == "proj"), -1)
    if projection < 0:
        fail("proj was not found")
    frames = drawn_with(calls, projection)
    if len(frames) < 2:
        fail("only %d frames drew anything" % len(frames))
    (first_viewport, first_proj), (last_viewport, last_proj) = frames[0], frames[-1]
    if last_viewport is None:
        fail("no frame set a viewport: the window kept the size it was created with, so this is no small screen")
    if first_viewport != last_viewport:
        fail("the first frame is drawn with the viewport %s (None: the one the context started with, the size the "
             "window was created with), the last with %s, the size the window got" % (first_viewport, last_viewport))
    if first_proj is None or last_proj is None or len(first_proj) != len(last_proj) or any(
            abs(a - b) > PROJECTION_TOLERANCE * max(1.0, abs(b)) for a, b in zip(first_proj, last_proj)):
        fail("the first frame is drawn with the projection %s, the last with %s" % (first_proj, last_proj))
    print("first_frame_size: the first of %d frames is drawn with the last one's viewport %s and projection"
          % (len(frames), list(last_viewport)))


if __name__ == "__main__":
    main()
