# Runs inside gdb, attached to the viewer by long_run.py: counts frames with a breakpoint on
# runFrame and, every few seconds, stops there, has glibc give back the free pages of its heaps
# (malloc_trim) and print its heap figures to the viewer's stderr (malloc_stats: bytes in use over
# every arena, mmapped chunks included), and logs the resident memory of each group of mappings
# (memory_map.py).
#
# Sampling at the top of a frame, on the loop's own thread, keeps the calls out of the middle of
# the viewer's own allocations; the driver's threads have finished the previous frame by then.
# malloc_trim first, as free memory left resident is where the driver's passing buffers were (a
# resize's, a rescale's), placed as malloc saw fit: what stays resident after it is in use.
import os
import sys
import time

import gdb

sys.path.insert(0, os.environ["HEAP_PROBE_MODULES"])  # this folder
import memory_map  # noqa: E402

every = float(os.environ["HEAP_PROBE_EVERY"])
duration = float(os.environ["HEAP_PROBE_DURATION"])
log = open(os.environ["HEAP_PROBE_LOG"], "w")
binary = os.environ["HEAP_PROBE_BINARY"]

gdb.execute("set pagination off")
gdb.execute("set print thread-events off")


class FrameCounter(gdb.Breakpoint):
    def __init__(self):
        super().__init__("runFrame", internal=True)
        self.frames = 0
        self.due = time.monotonic()

    def stop(self):
        self.frames += 1
        return time.monotonic() >= self.due


counter = FrameCounter()
start = time.monotonic()
while True:
    gdb.execute("continue", to_string=True)
    elapsed = time.monotonic() - start
    gdb.execute("call (int) malloc_trim(0)", to_string=True)
    gdb.execute("call (void) malloc_stats()", to_string=True)
    resident, _ = memory_map.sizes(gdb.selected_inferior().pid, binary)
    # One line per sample, in the order of the blocks malloc_stats writes to the viewer's stderr:
    # seconds, frames, then the resident KiB of each of memory_map.GROUPS.
    log.write(f"{elapsed:.3f} {counter.frames} " + " ".join(str(resident[g]) for g, _ in memory_map.GROUPS) + "\n")
    log.flush()
    if elapsed >= duration:
        break
    counter.due = time.monotonic() + every
counter.delete()
gdb.execute("detach")
