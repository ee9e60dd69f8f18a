#!/usr/bin/env python3
# The viewer's title bar on a Wayland compositor that leaves decorations to the client: drawn right
# above the picture, with a close button at its right end that ends the viewer with status 0 and
# nothing on stderr.
# Usage (under tests/with-sway.sh): decorations_test.py <viewer executable> <output folder>
#
# sway decorates on the server side, so a weston runs as a window inside it, with its own socket;
# weston mirrors sway's seat, which has no devices of its own here, so a virtual pointer is made on
# sway before weston starts and clicks through both. The screenshots are sway's whole output.
import os
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import viewer_run  # noqa: E402
from virtual_pointer import VirtualPointer  # noqa: E402

# The viewer's window (app/window.cpp) and its clear colour, as 8-bit channels on the screen.
WINDOW_SIZE = (1024, 786)
SKY = (0, 128, 230)
# Weston's desktop behind the window: a colour no title bar theme uses, so that the bar's edges and
# its shadow stand out from it.
DESKTOP = (192, 0, 192)
WESTON_SIZE = (1400, 1100)
WESTON_SOCKET = "quellmoor-weston"
# A title bar is a band a font's height or more, a few such high at most.
BAR_HEIGHTS = range(16, 65)
PICTURE_MISSING = "the viewer's picture is not shown"


def fail(message, output=None):
    print("decorations_test: " + message, file=sys.stderr)
    if output:
        print("decorations_test: the last screenshot is " + os.path.join(output, "screenshot.png"),
              file=sys.stderr)
    sys.exit(1)


class Shot:
    """An RGB screenshot of sway's output (grim's PPM), rows top to bottom."""

    def __init__(self):
        data = subprocess.run(["grim", "-t", "ppm", "-"], check=True, capture_output=True, timeout=20).stdout
        fields = data.split(maxsplit=4)
        if fields[0] != b"P6" or fields[3] != b"255":
            raise RuntimeError("grim wrote no 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = fields[4]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i : i + 3])

    def save_png(self, path):
        stride = 3 * self.width
        rows = b"".join(b"\0" + self.pixels[stride * y : stride * (y + 1)] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as png:
            png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6))
                      + chunk(b"IEND", b""))


def near(colour, reference, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, reference))


def sky_box(shot):
    """The bounding box (left, top, right, bottom; right and bottom exclusive) of the sky's pixels."""
    left, top, right, bottom = shot.width, shot.height, -1, -1
    sky = bytes(SKY)
    for y in range(shot.height):
        row = shot.pixels[3 * shot.width * y : 3 * shot.width * (y + 1)]
        first = row.find(sky)
        while first >= 0 and first % 3:
            first = row.find(sky, first + 1)
        if first < 0:
            continue
        last = row.rfind(sky)
        while last >= 0 and last % 3:
            last = row.rfind(sky, 0, last + 2)
        left, right = min(left, first // 3), max(right, last // 3 + 1)
        top, bottom = min(top, y), y + 1
    return None if right < 0 else (left, top, right, bottom)


def find_title_bar(shot):
    """Where the title bar is, as (left, top, right, bottom) of its band, or the reason it is not there.

    The band is the rows right above the picture, each mostly of one colour (a theme may shade the
    bar or edge it with a line) that is neither sky nor desktop, with something drawn in its middle
    third (the title)."""
    box = sky_box(shot)
    if box is None:
        return None, PICTURE_MISSING + ": no sky on the screen"
    left, top, right, bottom = box
    if (right - left, bottom - top) != WINDOW_SIZE:
        return None, (PICTURE_MISSING + f": the sky spans {right - left} x {bottom - top} at ({left}, {top}),"
                      f" not the window's {WINDOW_SIZE[0]} x {WINDOW_SIZE[1]}")
    height = 0
    while top - height > 0 and is_bar_row(shot, left, right, top - height - 1):
        height += 1
    band = (left, top - height, right, top)
    if height == 0:
        above = describe(dominant(shot, left, right, top - 1))
        return None, f"the row right above the picture is {above}: no title bar"
    if height not in BAR_HEIGHTS:
        return None, f"the band above the picture is {height} rows high, not a title bar's"
    third = (right - left) // 3
    if len(drawn(shot, (left + third, band[1], right - third, band[3]))) < 20:
        return None, "the middle of the band above the picture has no title drawn in it"
    return band, None


def is_desktop(colour):
    """The desktop's colour, or the desktop darkened by a window's shadow."""
    r, g, b = colour
    return g <= 3 and abs(r - b) <= 3 and r <= DESKTOP[0] + 3


def describe(colour):
    return "sky" if near(colour, SKY) else "desktop" if is_desktop(colour) else str(colour)


def is_bar_row(shot, left, right, y):
    colour = dominant(shot, left, right, y)
    if near(colour, SKY) or is_desktop(colour):
        return False
    return sum(near(shot.at(x, y), colour) for x in range(left, right)) >= (right - left) / 2


def dominant(shot, left, right, y):
    counts = {}
    for x in range(left, right):
        colour = shot.at(x, y)
        counts[colour] = counts.get(colour, 0) + 1
    return max(counts, key=counts.get)


def drawn(shot, region):
    """The pixels of `region` (in the band) that differ clearly from their row's bar colour: glyphs, icons."""
    left, top, right, bottom = region
    found = []
    for y in range(top, bottom):
        bar = dominant(shot, left, right, y)
        found += [(x, y) for x in range(left, right)
                  if sum(abs(a - b) for a, b in zip(shot.at(x, y), bar)) > 60]
    return found


def close_button(shot, band):
    """The middle of what is drawn in the square at the band's right end, or None if it is empty."""
    left, top, right, bottom = band
    icon = drawn(shot, (right - (bottom - top), top, right, bottom))
    if len(icon) < 8:
        return None
    return (sum(x for x, _ in icon) // len(icon), sum(y for _, y in icon) // len(icon))


def wait_for_socket(path, process, timeout):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if process.poll() is not None:
            return f"weston ended at start (status {process.returncode})"
        if time.monotonic() >= deadline:
            return f"weston made no socket within {timeout} s"
        time.sleep(0.05)
    return None


def main():
    viewer_path, output = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    runtime = os.environ["XDG_RUNTIME_DIR"]
    with open(os.path.join(output, "weston.ini"), "w") as config:
        config.write("[shell]\npanel-position=none\nbackground-color=0xff%02x%02x%02x\n" % DESKTOP)
    started = time.monotonic()
    weston = viewer = None
    try:
        # The layout is sway's one output at (0, 0); the pointer's positions are its pixels.
        screen = Shot()
        with VirtualPointer(os.environ["WAYLAND_DISPLAY"], (screen.width, screen.height)) as pointer:
            with open(os.path.join(output, "weston.log"), "w") as log:
                weston = subprocess.Popen(
                    ["weston", "--backend=wayland", "--renderer=pixman", f"--socket={WESTON_SOCKET}",
                     f"--width={WESTON_SIZE[0]}", f"--height={WESTON_SIZE[1]}", "--idle-time=0",
                     "--config=" + os.path.join(output, "weston.ini")],
                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            problem = wait_for_socket(os.path.join(runtime, WESTON_SOCKET), weston, 20)
            if problem:
                fail(problem + "; its log is " + os.path.join(output, "weston.log"))
            env = dict(os.environ, WAYLAND_DISPLAY=WESTON_SOCKET)
            viewer = viewer_run.start([viewer_path], output, env=env)

            # Until the picture and its bar are on the screen: the bar may come a frame or two after the
            # picture, and a bar still missing a few seconds after it will not come.
            deadline = time.monotonic() + 30
            while True:
                if viewer.poll() is not None:
                    fail(f"the viewer ended (status {viewer.returncode}) before its title bar was seen")
                screen = Shot()
                band, problem = find_title_bar(screen)
                if band:
                    break
                if not problem.startswith(PICTURE_MISSING):
                    deadline = min(deadline, time.monotonic() + 3)
                if time.monotonic() >= deadline:
                    screen.save_png(os.path.join(output, "screenshot.png"))
                    fail(problem, output)
                time.sleep(0.2)
            screen.save_png(os.path.join(output, "screenshot.png"))
            shown = time.monotonic() - started
            target = close_button(screen, band)
            if target is None:
                fail(f"the square at the right end of the title bar {band} is empty: no close button", output)
            print(f"decorations_test: title bar {band[2] - band[0]} x {band[3] - band[1]} at ({band[0]}, {band[1]}),"
                  f" close button at {target}, seen {shown:.1f} s after start")

            # A click in the picture is not a close request: the end must come from the button.
            pointer.move_to((band[0] + band[2]) // 2, band[3] + WINDOW_SIZE[1] // 2)
            pointer.click()
            time.sleep(1)
            if viewer.poll() is not None:
                fail(f"a click in the picture ended the viewer (status {viewer.returncode})")

            # Glide onto the button as a hand would: a decoration may pick its button on a motion
            # within its surface, not on the pointer's entering it.
            for step in (8, 4, 0):
                pointer.move_to(target[0] - step, target[1])
                time.sleep(0.1)
            pointer.click()
            try:
                status = viewer.wait(timeout=10)
            except subprocess.TimeoutExpired:
                Shot().save_png(os.path.join(output, "after-click.png"))
                fail("the viewer still runs 10 s after its close button was clicked; the screen then is "
                     + os.path.join(output, "after-click.png"))
    finally:
        viewer_run.end(viewer, weston)
    if status != 0:
        fail(f"the viewer ended with status {status} after its close button was clicked")
    with open(viewer_run.stderr_path(output)) as err:
        errors = err.read()
    if errors:
        fail("the viewer printed on stderr:\n" + errors)
    print(f"decorations_test: the close button ended the viewer with status 0 and a silent stderr "
          f"({time.monotonic() - started:.1f} s in all)")


if __name__ == "__main__":
    main()
