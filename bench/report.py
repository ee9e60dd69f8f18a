#!/usr/bin/env python3
# Reads what scripts/bench.sh collected in one folder and prints the benchmark table:
# each figure of the viewer, the bare program's beside it, the ratio and the goal.
import json
import os
import platform
import re
import statistics
import subprocess
import sys
from pathlib import Path

FRAME_GOAL, FRAME_AIM, STARTUP_GOAL = 1.20, 1.10, 1.25


def frame_figures(path):
    """The repetitions of each Google Benchmark run, by name without its minimum time."""
    runs = json.loads(path.read_text())["benchmarks"]
    by_name = {}
    for run in runs:
        if run.get("run_type") == "iteration":
            by_name.setdefault(re.sub(r"/min_time:[\d.]+", "", run["run_name"]), []).append(run)
    return by_name


def median_of(runs, key):
    return statistics.median(run[key] for run in runs)


def startup_runs(path):
    runs = [json.loads(line) for line in path.read_text().splitlines() if line.startswith("{")]
    return {mode: [r for r in runs if r["mode"] == mode] for mode in ("bare", "viewer")}


def annotate(path, inclusive):
    """(Ir, function, object) for every line callgrind_annotate prints."""
    text = subprocess.run(
        ["callgrind_annotate", f"--inclusive={'yes' if inclusive else 'no'}", "--threshold=100", str(path)],
        check=True, capture_output=True, text=True).stdout
    rows, total = [], None
    for line in text.splitlines():
        match = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+(.*?)(?: \[(.*)\])?\s*$", line)
        if not match:
            continue
        ir = int(match.group(1).replace(",", ""))
        if match.group(2) == "PROGRAM TOTALS":
            total = ir
            continue
        function = match.group(2).split(":", 1)[-1]
        rows.append((ir, function, match.group(3) or ""))
    return total, rows


def callgrind_figures(path, frames, executable):
    total, self_rows = annotate(path, inclusive=False)
    _, inclusive_rows = annotate(path, inclusive=True)
    # The program's own code: everything in its executable but the benchmark's loop.
    own = sum(ir for ir, function, obj in self_rows
              if obj.endswith(executable) and "steady" not in function)
    # Its heap calls, which only the program makes in a steady frame.
    heap = sum(ir for ir, function, obj in inclusive_rows
               if function.startswith(("operator new(", "operator delete(")))
    return total / frames, own / frames, heap / frames


def fmt_ms(ns):
    return f"{ns / 1e6:.2f} ms"


def fmt_mib(kib):
    return f"{kib / 1024:.1f} MiB"


def verdict(ok):
    return "PASS" if ok else "MISS"


def main():
    folder = Path(sys.argv[1])
    rows = []  # (figure, viewer, bare, ratio, goal, result)

    frames = frame_figures(folder / "frame.json")
    paired = frames["frame/paired/iterations:100/real_time"]
    bare_ns, viewer_ns = median_of(paired, "bare_ns"), median_of(paired, "viewer_ns")
    ratio = median_of(paired, "ratio")
    aim = "aim met" if ratio <= FRAME_AIM else "aim 1.10 not met"
    rows.append(("frame: runFrame vs clear+swap+poll, wall time", fmt_ms(viewer_ns), fmt_ms(bare_ns),
                 f"{ratio:.3f}", f"<= {FRAME_GOAL:.2f} (aim {FRAME_AIM:.2f})",
                 f"{verdict(ratio <= FRAME_GOAL)}, {aim}"))
    separate = [median_of(frames[f"frame/{side}/real_time"], "real_time") for side in ("viewer", "bare")]
    rows.append(("  cross-check: separate interleaved benchmarks (noisy)", fmt_ms(separate[0]),
                 fmt_ms(separate[1]), f"{separate[0] / separate[1]:.3f}", "-", "info"))
    undrawn = frames["frame/paired_without_draws/iterations:100/real_time"]
    rows.append(("  the same frame with its ten draws made no-ops", fmt_ms(median_of(undrawn, "viewer_ns")),
                 fmt_ms(median_of(undrawn, "bare_ns")), f"{median_of(undrawn, 'ratio'):.3f}", "-", "info"))
    own_ns = median_of(frames["frame/viewer_program_only"], "cpu_time")
    rows.append(("  program's own CPU in drawFrame (driver calls no-ops)", f"{own_ns:.0f} ns", "-",
                 f"{own_ns / viewer_ns * 100:.3f} % of the frame", "-", "info"))

    cg_frames = int((folder / "callgrind-frames").read_text())
    viewer_ir, own_ir, heap_ir = callgrind_figures(folder / "callgrind.viewer", cg_frames,
                                                   "quellmoor_bench_startup")
    bare_ir, _, _ = callgrind_figures(folder / "callgrind.bare", cg_frames, "quellmoor_bench_startup")
    rows.append(("  instructions per frame, calling thread (callgrind)", f"{viewer_ir:,.0f}", f"{bare_ir:,.0f}",
                 f"{viewer_ir / bare_ir:.3f}", "-", "info"))
    rows.append(("    of which the program's own code", f"{own_ir:,.0f}", "-",
                 f"{own_ir / viewer_ir * 100:.1f} %", "-", "info"))
    rows.append(("    of which its new/delete (in libc)", f"{heap_ir:,.0f}", "-",
                 f"{heap_ir / viewer_ir * 100:.1f} %", "-", "info"))

    for label, name in (("start-up, first launch (empty shader cache)", "startup-cold.jsonl"),
                        ("start-up, later launches (warm shader cache)", "startup-warm.jsonl")):
        runs = startup_runs(folder / name)
        bare = median_of(runs["bare"], "startup_ns")
        viewer = median_of(runs["viewer"], "startup_ns")
        rows.append((f"{label}, glfwInit to first frame shown, median of {len(runs['viewer'])}",
                     fmt_ms(viewer), fmt_ms(bare), f"{viewer / bare:.3f}", f"<= {STARTUP_GOAL:.2f}",
                     verdict(viewer / bare <= STARTUP_GOAL)))
        for part, key in (("window, context, entry points", "window_ns"), ("initScene", "scene_ns"),
                          ("first frame, presented", "first_frame_ns")):
            rows.append((f"  {part}", fmt_ms(median_of(runs["viewer"], key)), fmt_ms(median_of(runs["bare"], key)),
                         "-", "-", "info"))

    heap = json.loads((folder / "heap.json").read_text().splitlines()[-1])
    node = heap["node_bytes"]
    rows.append(("heap: program's allocations per frame", f"{heap['own_news']:g}", f"{heap['bare_own_news']:g}",
                 "-", "6 stack nodes", verdict(heap["own_news"] == 6 and heap["own_news_of_other_sizes"] == 0)))
    this_frame = heap["own_deletes_of_this_frame"]
    earlier = heap["own_deletes"] - this_frame
    rows.append(("  frees: of this frame's nodes + the last frame's (clear)", f"{this_frame:g} + {earlier:g}", "0",
                 "-", "5 + 1", verdict(this_frame == 5 and earlier == 1)))
    rows.append((f"  bytes per frame ({node}-byte nodes)", f"{heap['own_bytes']:g}", "0", "-", f"{6 * node}",
                 verdict(heap["own_bytes"] == 6 * node)))
    rows.append(("  program's allocations of any other size per frame", f"{heap['own_news_of_other_sizes']:g}", "0",
                 "-", "0", verdict(heap["own_news_of_other_sizes"] == 0)))
    rows.append(("  program's heap in use after the frames", f"{heap['own_live_bytes']} B", "0 B", "-",
                 f"{node} B (1 node)", verdict(heap["own_live_bytes"] == node)))
    rows.append(("  every malloc of the process per frame (driver's too)", f"{heap['viewer_mallocs']:g}",
                 f"{heap['bare_mallocs']:g}", "-", "-", "info"))

    cold = startup_runs(folder / "startup-cold.jsonl")
    for label, key in (("VmRSS", "rss_kib"), ("VmHWM", "hwm_kib")):
        v, b = median_of(cold["viewer"], key), median_of(cold["bare"], key)
        rows.append((f"memory: {label} after {cold['viewer'][0]['frames']} frames", fmt_mib(v), fmt_mib(b),
                     f"{v / b:.3f}", "-", "info"))
    v, b = cold["viewer"], cold["bare"]
    difference = median_of(v, "rss_kib") - median_of(b, "rss_kib")
    scene = median_of(v, "scene_rss_kib") - median_of(v, "window_rss_kib")
    first = (median_of(v, "first_frame_rss_kib") - median_of(v, "scene_rss_kib")) - (
        median_of(b, "first_frame_rss_kib") - median_of(b, "scene_rss_kib"))
    image = median_of(v, "image_rss_kib") - median_of(b, "image_rss_kib")
    ours = image + heap["own_live_bytes"] / 1024
    rows.append(("  VmRSS difference, viewer - bare", fmt_mib(difference), "-", "100 %", "-", "info"))
    rows.append(("    of which initScene (shader compiler, buffers)", fmt_mib(scene), "-",
                 f"{scene / difference * 100:.0f} %", "-", "info"))
    rows.append(("    of which the first frame beyond the bare one's (JIT)", fmt_mib(first), "-",
                 f"{first / difference * 100:.0f} %", "-", "info"))
    rows.append(("    of which ours: own heap + own code pages", f"{ours:.1f} KiB", "-",
                 f"{ours / difference * 100:.2f} %", "-", "info"))

    viewer_run = cold["viewer"][0]
    cpu = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text().splitlines()
                if line.startswith("model name")), platform.processor())
    print(f"Measured on: {cpu}, {len(os.sched_getaffinity(0))} cores; {viewer_run['renderer']}; "
          f"OpenGL {viewer_run['version']}; private Xvfb 1024 x 786 x 24; "
          f"load average before the run {(folder / 'loadavg').read_text().strip()}")
    print()
    headers = ("figure", "viewer", "bare", "ratio", "goal", "result")
    widths = [max(len(str(row[i])) for row in rows + [headers]) for i in range(len(headers))]
    def line(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))
    print()
    print("frame: median over the repetitions of the median ratio of neighbouring 8-frame batches, bare and viewer")
    print("  alternating in one window and context. Program's own CPU: drawFrame with glClear, glBindVertexArray,")
    print("  glDrawArrays and glUniformMatrix*fv made no-ops. Instructions: callgrind, the calling thread only")
    print("  (llvmpipe shades on worker threads). Start-up: one process per run, bare and viewer alternating.")


if __name__ == "__main__":
    main()
