#!/usr/bin/env python3
"""Runs the real viewer under valgrind's memcheck for a few seconds on the current X display.

It turns the view, zooms, resizes, ends the viewer with ESC and reads valgrind's XML report. It
fails on any invalid read or write, bad free, or use of uninitialised memory whose access or whose
memory belongs to the viewer's own code, on any definite leak allocated by the viewer's own code,
and on any exit status but 0 (valgrind exits 99 on any fault the suppressions do not cover).
"Own code" is decided frame by frame: the first frame of a stack outside the C and C++ runtime
(malloc, memcpy, operator new, ...) whose source file lies under the source root.

Usage (on a private Xvfb): tests/with-xvfb.sh tests/reliability/memcheck.py --viewer BUILD/quellmoor
    --source-root . --suppressions tests/sanitizer-suppressions/memcheck.supp --output DIR
"""

import argparse
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

# The module that starts the viewer and finds its window is shared with the GL tests: tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from viewer_run import end, find_window, run, start

SKY = (0, 128, 230)
# Objects whose frames only pass a request on: the first frame outside them tells who asked.
RUNTIME = re.compile(r"/(vgpreload_[^/]*|libc\.so[^/]*|libstdc\+\+\.so[^/]*|libm\.so[^/]*|libgcc_s\.so[^/]*)$")


def has_debug_info(executable):
    sections = run(["readelf", "--section-headers", "--wide", executable]).stdout
    return ".debug_info" in sections and ".debug_line" in sections


def capture(window):
    """The window as (width, height, bytes of RGB), through ImageMagick's import."""
    ppm = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    if not header or header.group(3) != b"255":
        raise RuntimeError("import gave no 8-bit PPM")
    width, height = int(header.group(1)), int(header.group(2))
    return width, height, ppm[header.end():header.end() + 3 * width * height]


def wall_pixels(picture):
    _, _, rgb = picture
    sky = bytes(SKY)
    return sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] != sky)


def wait_for_walls(window, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        picture = capture(window)
        if 0 < wall_pixels(picture) < picture[0] * picture[1]:
            return picture
        time.sleep(0.5)
    raise RuntimeError(f"the walls did not appear within {timeout} s")


def keys(window, *names):
    run(["xdotool", "windowfocus", window])
    for name in names:
        run(["xdotool", "key", "--clearmodifiers", name])
        time.sleep(0.05)


class Frame:
    def __init__(self, element):
        self.obj = element.findtext("obj") or ""
        self.fn = element.findtext("fn") or "???"
        self.dir = element.findtext("dir") or ""
        self.file = element.findtext("file") or ""
        self.line = element.findtext("line") or ""

    def in_sources(self, root):
        path = os.path.normpath(os.path.join(self.dir, self.file)) if self.file else ""
        return bool(path) and (path + os.sep).startswith(root + os.sep)

    def __str__(self):
        where = f"{self.dir}/{self.file}:{self.line}" if self.file else self.obj or "no object"
        return f"{self.fn} ({where})"


def first_caller(stack):
    """The first frame outside the runtime: the code that made the access or asked for the memory."""
    for frame in stack:
        if not RUNTIME.search(frame.obj):
            return frame
    return None


class Fault:
    def __init__(self, element, root):
        self.kind = element.findtext("kind")
        self.what = element.findtext("what") or element.findtext("xwhat/text") or ""
        self.stacks = [[Frame(f) for f in s.findall("frame")] for s in element.findall("stack")]
        callers = [first_caller(stack) for stack in self.stacks]
        # The access (or, for a leak, the allocation), and where the memory came from or was freed.
        self.ours = any(caller is not None and caller.in_sources(root) for caller in callers)

    def report(self):
        lines = [f"  {self.kind}: {self.what}"]
        for i, stack in enumerate(self.stacks):
            lines.append("    " + ("at" if i == 0 else "and") + ":")
            lines.extend(f"      {frame}" for frame in stack[:16])
        return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--suppressions", required=True)
    parser.add_argument("--output", required=True, help="folder for the XML report and the viewer's output")
    parser.add_argument("--seconds", type=float, default=4.0, help="time to run after the walls appear")
    args = parser.parse_args()

    root = os.path.realpath(args.source_root)
    os.makedirs(args.output, exist_ok=True)
    report = os.path.join(args.output, "memcheck.xml")
    if not has_debug_info(args.viewer):
        print(f"memcheck: {args.viewer} has no debug information: build it with -g", file=sys.stderr)
        return 2

    command = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--track-origins=yes",
               "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
               "--keep-debuginfo=yes", "--num-callers=40", f"--suppressions={args.suppressions}",
               "--xml=yes", f"--xml-file={report}", args.viewer]
    started = time.monotonic()
    viewer = start(command, args.output)
    try:
        window = find_window(viewer, 180, poll_every=0.2)
        before = wait_for_walls(window, 120)
        shown = time.monotonic()
        # Every callback path: the four arrows, both zoom keys, a key outside the table, resizes.
        keys(window, "Right", "Right", "Up", "Down", "Up", "equal", "minus", "equal", "q")
        run(["xdotool", "windowsize", window, "640", "480"])
        time.sleep(args.seconds / 2)
        run(["xdotool", "windowsize", window, "1024", "786"])
        time.sleep(args.seconds / 2)
        after = capture(window)
        if after == before:
            print("memcheck: the picture did not change after the keys: no frame was drawn after them",
                  file=sys.stderr)
            return 1
        keys(window, "Escape")
        status = viewer.wait(timeout=300)
    finally:
        end(viewer)
    ended = time.monotonic()

    tree = ElementTree.parse(report).getroot()
    faults = [Fault(e, root) for e in tree.findall("error")]
    ours = [f for f in faults if f.ours]
    others = [f for f in faults if not f.ours]
    suppressed = sum(int(p.findtext("count")) for p in tree.findall("suppcounts/pair"))

    print(f"memcheck: walls shown {shown - started:.1f} s after start, run {ended - started:.1f} s in all; "
          f"exit status {status}")
    print(f"memcheck: {len(ours)} fault(s) in the viewer's code, {len(others)} outside it not suppressed, "
          f"{suppressed} suppressed (driver and loader, see {args.suppressions})")
    for fault in ours:
        print("fault in the viewer's code:\n" + fault.report())
    for fault in others:
        print("fault outside the viewer's code that no suppression covers (add one, with its reason):\n" +
              fault.report())
    if ours or status != 0:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
