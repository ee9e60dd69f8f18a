#!/usr/bin/env python3
"""Runs the real viewer under valgrind's memcheck on the current X display or Wayland compositor.

The viewer is driven through tests/support/viewer_session.cpp, on the end-to-end tests' harness:
start-up, every key callback path, two switches of the keyboard's layout (on Wayland each a new
keymap for the viewer), resizes, on Wayland a change of the output's scale, and ESC; then
valgrind's XML report is read. It fails on any invalid read or write, bad free, or use of
uninitialised memory whose access or whose memory belongs to the viewer's own code, on any definite
leak allocated by the viewer's own code, and on any exit status but 0 (valgrind exits 99 on any fault
the suppressions do not cover). "Own code" is decided frame by frame: the first frame of a stack
outside the C and C++ runtime (malloc, memcpy, operator new, ...) whose source file lies under the
source root.

Usage (under the wrapper of the desktop to run on, tests/with-xvfb.sh or tests/with-sway.sh):
    tests/with-xvfb.sh tests/reliability/memcheck.py --session BUILD/tests/support/quellmoor_viewer_session
    --viewer BUILD/quellmoor --source-root . --suppressions tests/sanitizer-suppressions/memcheck.supp --output DIR
"""

import argparse
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

# readelf is run as the other scripts run their helpers (tests/support).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from viewer_run import run

# The session: every key callback path (the four arrows, both zoom keys, a key outside the table),
# the layout switched to German and back, with keys typed on each (on Wayland GLFW makes its key
# state anew from each keymap), two resizes, and a scale change, which gives the viewer a
# framebuffer of another size for the same window (on Wayland; X11 has none). The pictures before
# and after must differ: frames were drawn.
SESSION = ["picture", *("key:" + name for name in ("Right", "Right", "Up", "Down", "Up", "equal", "minus", "equal", "q")),
           "layout:de", "key:ssharp", "key:dead_acute", "key:Left", "layout:us", "key:minus", "key:equal",
           "resize:640x480", "resize:1024x786", "scale:2", "frames:3", "scale:1", "frames:3", "changed"]
# Objects whose frames only pass a request on: the first frame outside them tells who asked.
RUNTIME = re.compile(r"/(vgpreload_[^/]*|libc\.so[^/]*|libstdc\+\+\.so[^/]*|libm\.so[^/]*|libgcc_s\.so[^/]*)$")


def has_debug_info(executable):
    sections = run(["readelf", "--section-headers", "--wide", executable]).stdout
    return ".debug_info" in sections and ".debug_line" in sections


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
    parser.add_argument("--session", required=True, help="the quellmoor_viewer_session program")
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--suppressions", required=True)
    parser.add_argument("--output", required=True, help="folder for the XML report and the viewer's output")
    args = parser.parse_args()

    root = os.path.realpath(args.source_root)
    os.makedirs(args.output, exist_ok=True)
    report = os.path.join(args.output, "memcheck.xml")
    if os.path.exists(report):
        os.remove(report)
    if not has_debug_info(args.viewer):
        print(f"memcheck: {args.viewer} has no debug information: build it with -g", file=sys.stderr)
        return 2

    command = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--track-origins=yes",
               "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
               "--keep-debuginfo=yes", "--num-callers=40", f"--suppressions={args.suppressions}",
               "--xml=yes", f"--xml-file={report}", args.viewer]
    started = time.monotonic()
    # The session prints the viewer's exit status and exits with it; any other failure it says on stderr.
    session = subprocess.run([args.session, os.path.join(args.output, "viewer"), *SESSION, "--", *command])
    ended = time.monotonic()
    if not os.path.exists(report):
        print("memcheck: valgrind wrote no report; the viewer's stderr is in " + args.output, file=sys.stderr)
        return 1
    status = session.returncode

    try:
        tree = ElementTree.parse(report).getroot()
    except ElementTree.ParseError as error:
        # valgrind ends the report as the viewer ends: one killed before that leaves it cut short.
        print(f"memcheck: the report {report} is incomplete ({error}): the viewer did not end by itself",
              file=sys.stderr)
        return 1
    faults = [Fault(e, root) for e in tree.findall("error")]
    ours = [f for f in faults if f.ours]
    others = [f for f in faults if not f.ours]
    suppressed = sum(int(p.findtext("count")) for p in tree.findall("suppcounts/pair"))

    print(f"memcheck: {os.environ.get('QUELLMOOR_E2E_DESKTOP')}: run {ended - started:.1f} s in all; exit status {status}")
    print(f"memcheck: {len(ours)} fault(s) in the viewer's code, {len(others)} outside it not suppressed, "
          f"{suppressed} suppressed (see {args.suppressions})")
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
