#!/usr/bin/env python3
"""Runs the real viewer for over a minute of frames and checks that the memory that can be its own
stays flat: the heap in use, and the resident memory of malloc's mappings and of the viewer's binary,
after a warm-up.

Both are taken by gdb at the top of a frame every second (heap_probe_gdb.py), which also counts the
frames; the viewer's code is unchanged, and it runs at full speed between samples. The heap in use is
glibc's own count (malloc_stats, over every arena and the mmapped chunks). Resident memory is read
from /proc/PID/smaps right after malloc_trim has given back malloc's free pages, and shared out
mapping by mapping (memory_map.py): malloc's heap, arenas and mapped chunks and the viewer's binary
are held; the rest, two thirds of it the driver's library code paged in and out by the kernel, is
reported and not held.

Transient buffers (a frame's scratch memory caught at a sample) come and go, a leak never goes: the
checks compare the lowest figures of ten-second blocks after the warm-up. Resident memory fails if it
grew from the first block to the last by more than the limit. The heap may step up once (a buffer of
the display library or the driver grown on first need, seen under heavy load) or down (on Wayland the
libraries free some 8.7 KB once, in the fifth cycle), but a leak grows on: the heap fails if its
lowest figure rose from one block to the next more often than not, or by more than a step in all.

The viewer is started and driven by quellmoor_viewer_session (tests/support/viewer_session.cpp), one
step at a time from its stdin. Keys of the key table are typed throughout (the end-to-end harness's
keyboard), so that the callbacks run too. On Wayland every ten seconds the window is also hidden for
a while (sway shows another workspace) and the output's scale goes to 2, to 1.5 and back to 1, all as
the session's steps; the first ten seconds, one whole cycle, are the warm-up, and every block compared
holds a whole cycle. ESC ends the viewer, which must exit with status 0.

Usage: tests/with-xvfb.sh tests/reliability/long_run.py --viewer BUILD/quellmoor \\
           --session BUILD/tests/support/quellmoor_viewer_session --output DIR
       tests/with-sway.sh tests/reliability/long_run.py --wayland ... (the same arguments)
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

import memory_map

# The module that names the viewer's output files is shared with the other scripts: tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from viewer_run import end, stderr_path

RSS_GROWTH_LIMIT_KIB = 512
HEAP_STEP_LIMIT_BYTES = 4096  # one step; a frame's leak of a single stack node is 72 B, about 1 MB a run
WINDOW_SECONDS = 10.0  # the blocks whose lowest figures are compared
KEY_EVERY = 0.25
# A cycle of the key table that turns the view and zooms it, coming back to where it was.
KEY_CYCLE = ["Right", "Up", "equal", "Left", "Down", "minus"]

# The Wayland cycle: (second of the cycle, session step). The session's window is on workspace 1.
CYCLE_SECONDS = 10.0
# No keys while the window is hidden: the harness's keys focus the window, which would show it again.
WAYLAND_CYCLE = [
    (4.0, "workspace:2"),
    (6.0, "workspace:1"),
    (6.5, "scale:2"),
    (7.5, "scale:1.5"),
    (8.5, "scale:1"),
]
ENDED = re.compile(r"viewer_session: the viewer ended with status (\d+) on ")


class Session:
    """quellmoor_viewer_session taking its steps from stdin: the viewer, started and driven through
    the harness at this script's pace."""

    def __init__(self, session, viewer, output):
        with open(os.path.join(output, "session.stderr"), "w") as err:
            self.process = subprocess.Popen([session, os.path.join(output, "viewer"), "-", "--", viewer],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=err, text=True)
        self.pid = int(self.answer("started"))

    def answer(self, expected):
        reply = self.process.stdout.readline().strip()
        word, _, rest = reply.partition(" ")
        if word != expected:
            raise RuntimeError(f"the viewer session answered '{reply or 'nothing'}', not '{expected}' "
                               "(see session.stderr)")
        return rest

    def step(self, step):
        self.process.stdin.write(step + "\n")
        self.process.stdin.flush()
        self.answer("ok")

    def end(self):
        """The viewer's exit status: the end of stdin ends the steps, and the session sends ESC."""
        self.process.stdin.close()
        said = self.process.stdout.read()
        self.process.wait()
        ended = ENDED.search(said)
        if ended is None:
            raise RuntimeError(f"the viewer session ended with status {self.process.returncode} and said "
                               f"'{said.strip() or 'nothing'}' (see session.stderr)")
        return int(ended.group(1))


def viewer_alive(pid):
    """Whether the session's child, the viewer, is still running (an ended one stays a zombie until reaped)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


def heap_samples(stderr_text, log_text):
    """(seconds, frames, bytes in use, {group: resident KiB}) per gdb sample: its log line with
    malloc_stats' total."""
    totals = [int(n) for n in re.findall(r"Total \(incl\. mmap\):\s*system bytes\s*=\s*\d+\s*in use bytes\s*=\s*(\d+)",
                                         stderr_text)]
    lines = [line.split() for line in log_text.splitlines() if line.strip()]
    if len(totals) != len(lines):
        raise RuntimeError(f"{len(lines)} heap samples logged but {len(totals)} malloc_stats reports on stderr")
    names = [g for g, _ in memory_map.GROUPS]
    return [(float(t), int(f), total, dict(zip(names, map(int, resident))))
            for (t, f, *resident), total in zip(lines, totals)]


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
    parser.add_argument("--session", required=True, help="quellmoor_viewer_session, built with the tests")
    parser.add_argument("--output", required=True)
    parser.add_argument("--wayland", action="store_true", help="under tests/with-sway.sh: hide, rescale")
    parser.add_argument("--warm-up", type=float, default=10.0, help="seconds left out of the comparison")
    parser.add_argument("--seconds", type=float, default=60.0, help="seconds measured after the warm-up")
    parser.add_argument("--sample-every", type=float, default=1.0, help="seconds between heap samples")
    args = parser.parse_args()

    os.makedirs(args.output, exist_ok=True)
    probe_log = os.path.join(args.output, "heap-samples.txt")
    probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "heap_probe_gdb.py")
    total = args.warm_up + args.seconds
    server = "wayland" if args.wayland else "x11"

    session = gdb = None
    keys_sent = hidden_periods = scale_changes = 0
    hidden = False
    try:
        session = Session(args.session, args.viewer, args.output)
        environment = dict(os.environ, HEAP_PROBE_EVERY=str(args.sample_every), HEAP_PROBE_DURATION=str(total),
                           HEAP_PROBE_LOG=probe_log, HEAP_PROBE_BINARY=args.viewer,
                           HEAP_PROBE_MODULES=os.path.dirname(probe))
        with open(os.path.join(args.output, "gdb.log"), "w") as gdb_log:
            gdb = subprocess.Popen(["gdb", "-q", "-nx", "-batch", "-p", str(session.pid), "-x", probe],
                                   stdin=subprocess.DEVNULL, stdout=gdb_log, stderr=subprocess.STDOUT,
                                   env=environment)
        started = time.monotonic()
        next_key = started
        cycle_done = 0  # the Wayland cycle's steps taken, over all cycles
        while gdb.poll() is None:
            now = time.monotonic()
            elapsed = now - started
            if elapsed > total + 120:
                raise RuntimeError("gdb did not finish its samples in time (see gdb.log)")
            if not viewer_alive(session.pid):
                raise RuntimeError("the viewer ended during the run")
            if args.wayland:
                cycle, step = divmod(cycle_done, len(WAYLAND_CYCLE))
                at, change = WAYLAND_CYCLE[step]
                if elapsed >= cycle * CYCLE_SECONDS + at and elapsed < total:
                    session.step(change)
                    hidden = change == WAYLAND_CYCLE[0][1] or (hidden and change != WAYLAND_CYCLE[1][1])
                    hidden_periods += change == WAYLAND_CYCLE[0][1]
                    scale_changes += change.startswith("scale:")
                    cycle_done += 1
            if now >= next_key and not hidden:
                session.step(f"key:{KEY_CYCLE[keys_sent % len(KEY_CYCLE)]}")
                keys_sent += 1
                next_key = now + KEY_EVERY
            time.sleep(0.05)
        if gdb.returncode != 0:
            raise RuntimeError(f"gdb failed with status {gdb.returncode} (see gdb.log; is ptrace allowed?)")
        status = session.end()
    finally:
        end(gdb, session and session.process)
        if session and viewer_alive(session.pid):  # the session's child, left behind when it was killed
            os.kill(session.pid, signal.SIGKILL)

    with open(stderr_path(args.output)) as err, open(probe_log) as log:
        stderr_text, log_text = err.read(), log.read()
    heap = heap_samples(stderr_text, log_text)
    frames = heap[-1][1]
    measured_frames = frames - max(f for t, f, _, _ in heap if t <= args.warm_up)
    groups = [(t, resident) for t, _, _, resident in heap]
    rss = [(t, sum(resident.values())) for t, resident in groups]
    ours = [(t, sum(resident[g] for g in memory_map.OURS)) for t, resident in groups]
    ours_first, ours_last = floors(ours, args.warm_up, total)
    rss_first, rss_last = floors(rss, args.warm_up, total)
    heap_in_use = [(t, b) for t, _, b, _ in heap]
    heap_first, heap_last = floors(heap_in_use, args.warm_up, total)
    blocks = [floor(heap_in_use, start, start + WINDOW_SECONDS)
              for start in (args.warm_up + i * WINDOW_SECONDS for i in range(int(args.seconds // WINDOW_SECONDS)))]
    rises = sum(later > earlier for earlier, later in zip(blocks, blocks[1:]))
    leftover = re.sub(r"(?s)Arena \d+:.*?max mmap bytes\s*=\s*\d+\n?", "", stderr_text)

    wayland_part = f", {hidden_periods} hidden periods, {scale_changes} scale changes" if args.wayland else ""
    print(f"long run ({server}): {frames} frames in {heap[-1][0]:.0f} s ({measured_frames} after a "
          f"{args.warm_up:.0f} s warm-up), {keys_sent} key presses{wayland_part}, exit status {status}")
    print(f"long run: resident memory {rss_first} KiB -> {rss_last} KiB (peak {max(v for _, v in rss)} KiB), by "
          f"what it holds, lowest of the first and of the last {WINDOW_SECONDS:.0f} s:")
    for group, description in memory_map.GROUPS:
        first, last = floors([(t, resident[group]) for t, resident in groups], args.warm_up, total)
        held = "held" if group in memory_map.OURS else "not held"
        print(f"long run:   {first:>7} KiB -> {last:>7} KiB  {description} ({held})")
    print(f"long run: resident memory held {ours_first} KiB -> {ours_last} KiB, growth {ours_last - ours_first} KiB "
          f"(limit {RSS_GROWTH_LIMIT_KIB} KiB)")
    print(f"long run: heap in use {heap_first} B -> {heap_last} B, growth {heap_last - heap_first} B (one step of up "
          f"to {HEAP_STEP_LIMIT_BYTES} B allowed; {len(heap)} samples); lowest of each {WINDOW_SECONDS:.0f} s, from "
          f"the first: {' '.join(f'{b - blocks[0]:+d}' for b in blocks)} B, up {rises} times of {len(blocks) - 1}")
    failed = False
    if status != 0:
        print(f"long run: the viewer ended with status {status}, not 0", file=sys.stderr)
        failed = True
    if ours_last - ours_first > RSS_GROWTH_LIMIT_KIB:
        print("long run: the resident memory of malloc's mappings and the viewer's binary grew", file=sys.stderr)
        failed = True
    if rises > (len(blocks) - 1) // 2 or heap_last - heap_first > HEAP_STEP_LIMIT_BYTES:
        print("long run: the heap in use grew", file=sys.stderr)
        failed = True
    if leftover.strip():
        print(f"long run: the viewer wrote to stderr:\n{leftover}", file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
