#!/usr/bin/env python3
"""Runs the real viewer for over a minute of frames on the current X display and checks that its
memory stays flat: resident memory (VmRSS) and the heap in use, after a warm-up.

Resident memory is read from /proc/PID/status several times a second. The heap in use is glibc's own
count (malloc_stats, over every arena and the mmapped chunks), taken by gdb at the top of a frame
every few seconds, which also counts the frames; the viewer runs unchanged, at full speed between
samples. Transient buffers (a frame's scratch memory caught at a sample) come and go, a leak never
goes: each check compares the lowest figure of the first and the last ten seconds after warm-up. The
heap may step up once (a buffer of the X library or the driver grown on first need, seen under heavy
load), but a leak grows on: the heap fails if it grew in both halves of the run, or by more than a
step.
Keys of the key table are typed throughout, so that the callbacks run too. ESC ends the viewer,
which must exit with status 0.

Usage (on a private Xvfb): tests/with-xvfb.sh tests/reliability/long_run.py --viewer BUILD/quellmoor --output DIR
"""

import argparse
import os
import re
import subprocess
import sys
import time

# The module that starts the viewer and finds its window is shared with the GL tests: tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from viewer_run import end, find_window, run, start, stderr_path

RSS_GROWTH_LIMIT_KIB = 512
HEAP_STEP_LIMIT_BYTES = 4096  # one step; a frame's leak of a single stack node is 72 B, about 1 MB a run
WINDOW_SECONDS = 10.0  # the blocks whose lowest figures are compared
# A cycle of the key table that turns the view and zooms it, coming back to about where it was.
KEY_CYCLE = ["Right", "Up", "equal", "Left", "Down", "minus"]


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS in /proc status")


def heap_samples(stderr_text, log_text):
    """(seconds, frames, bytes in use) per gdb sample: its log line with malloc_stats' total."""
    totals = [int(n) for n in re.findall(r"Total \(incl\. mmap\):\s*system bytes\s*=\s*\d+\s*in use bytes\s*=\s*(\d+)",
                                         stderr_text)]
    lines = [line.split() for line in log_text.splitlines() if line.strip()]
    if len(totals) != len(lines):
        raise RuntimeError(f"{len(lines)} heap samples logged but {len(totals)} malloc_stats reports on stderr")
    return [(float(t), int(f), total) for (t, f), total in zip(lines, totals)]


def floor(samples, start, end):
    """Lowest value of (time, value) samples with start <= time <= end."""
    values = [v for t, v in samples if start <= t <= end]
    if not values:
        raise RuntimeError(f"no samples between {start:.0f} s and {end:.0f} s to compare")
    return min(values)


def floors(samples, start, end):
    """Lowest value in the first and in the last WINDOW_SECONDS of [start, end]."""
    return floor(samples, start, start + WINDOW_SECONDS), floor(samples, end - WINDOW_SECONDS, end)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--warm-up", type=float, default=10.0, help="seconds left out of the comparison")
    parser.add_argument("--seconds", type=float, default=60.0, help="seconds measured after the warm-up")
    parser.add_argument("--sample-every", type=float, default=1.0, help="seconds between heap samples")
    args = parser.parse_args()

    os.makedirs(args.output, exist_ok=True)
    probe_log = os.path.join(args.output, "heap-samples.txt")
    probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "heap_probe_gdb.py")
    total = args.warm_up + args.seconds

    viewer = start([args.viewer], args.output)
    gdb = None
    rss = []
    keys_sent = 0
    try:
        window = find_window(viewer, 60, poll_every=0.1)
        environment = dict(os.environ, HEAP_PROBE_EVERY=str(args.sample_every), HEAP_PROBE_DURATION=str(total),
                           HEAP_PROBE_LOG=probe_log)
        with open(os.path.join(args.output, "gdb.log"), "w") as gdb_log:
            gdb = subprocess.Popen(["gdb", "-q", "-nx", "-batch", "-p", str(viewer.pid), "-x", probe],
                                   stdin=subprocess.DEVNULL, stdout=gdb_log, stderr=subprocess.STDOUT,
                                   env=environment)
        started = time.monotonic()
        run(["xdotool", "windowfocus", window])
        next_key = started
        while gdb.poll() is None:
            now = time.monotonic()
            if now - started > total + 120:
                raise RuntimeError("gdb did not finish its samples in time (see gdb.log)")
            if viewer.poll() is not None:
                raise RuntimeError(f"the viewer ended (status {viewer.returncode}) during the run")
            rss.append((now - started, resident_kib(viewer.pid)))
            if now >= next_key:
                run(["xdotool", "key", KEY_CYCLE[keys_sent % len(KEY_CYCLE)]])
                keys_sent += 1
                next_key = now + 0.25
            time.sleep(0.1 if now < next_key else 0.05)
        if gdb.returncode != 0:
            raise RuntimeError(f"gdb failed with status {gdb.returncode} (see gdb.log; is ptrace allowed?)")
        run(["xdotool", "key", "Escape"])
        status = viewer.wait(timeout=30)
    finally:
        end(gdb, viewer)

    with open(stderr_path(args.output)) as err, open(probe_log) as log:
        stderr_text, log_text = err.read(), log.read()
    heap = heap_samples(stderr_text, log_text)
    frames = heap[-1][1]
    measured_frames = frames - max(f for t, f, _ in heap if t <= args.warm_up)
    rss_first, rss_last = floors(rss, args.warm_up, total)
    heap_in_use = [(t, b) for t, _, b in heap]
    heap_first, heap_last = floors(heap_in_use, args.warm_up, total)
    middle = (args.warm_up + total) / 2
    heap_middle = floor(heap_in_use, middle - WINDOW_SECONDS / 2, middle + WINDOW_SECONDS / 2)
    leftover = re.sub(r"(?s)Arena \d+:.*?max mmap bytes\s*=\s*\d+\n?", "", stderr_text)

    print(f"long run: {frames} frames in {heap[-1][0]:.0f} s ({measured_frames} after a {args.warm_up:.0f} s "
          f"warm-up), {keys_sent} key presses, exit status {status}")
    print(f"long run: resident memory {rss_first} KiB -> {rss_last} KiB, growth {rss_last - rss_first} KiB "
          f"(limit {RSS_GROWTH_LIMIT_KIB} KiB; peak {max(v for _, v in rss)} KiB)")
    print(f"long run: heap in use {heap_first} B -> {heap_middle} B -> {heap_last} B, growth "
          f"{heap_last - heap_first} B (one step of up to {HEAP_STEP_LIMIT_BYTES} B allowed; {len(heap)} samples)")
    failed = False
    if status != 0:
        print(f"long run: the viewer ended with status {status}, not 0", file=sys.stderr)
        failed = True
    if rss_last - rss_first > RSS_GROWTH_LIMIT_KIB:
        print("long run: resident memory grew", file=sys.stderr)
        failed = True
    grew_in_both_halves = heap_middle > heap_first and heap_last > heap_middle
    if grew_in_both_halves or heap_last - heap_first > HEAP_STEP_LIMIT_BYTES:
        print("long run: the heap in use grew", file=sys.stderr)
        failed = True
    if leftover.strip():
        print(f"long run: the viewer wrote to stderr:\n{leftover}", file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
