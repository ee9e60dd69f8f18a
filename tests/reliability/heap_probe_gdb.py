# Runs inside gdb, attached to the viewer by long_run.py: counts frames with a breakpoint on
# runFrame and, every few seconds, stops there and has glibc print its heap figures to the
# viewer's stderr (malloc_stats: bytes in use over every arena, mmapped chunks included).
#
# Sampling at the top of a frame, on the loop's own thread, keeps the call out of the middle of
# the viewer's own allocations; the driver's threads have finished the previous frame by then.
import os
import time

import gdb

every = float(os.environ["HEAP_PROBE_EVERY"])
duration = float(os.environ["HEAP_PROBE_DURATION"])
log = open(os.environ["HEAP_PROBE_LOG"], "w")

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
    gdb.execute("call (void) malloc_stats()", to_string=True)
    # One line per sample, in the order of the blocks malloc_stats writes to the viewer's stderr.
    log.write(f"{elapsed:.3f} {counter.frames}\n")
    log.flush()
    if elapsed >= duration:
        break
    counter.due = time.monotonic() + every
counter.delete()
gdb.execute("detach")
