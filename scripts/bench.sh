#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/), runs them all on one private 1024x786 Xvfb and
# prints the table: the viewer's figures beside the bare GLFW program's, the ratios and the goals.
# Usage: scripts/bench.sh [start-up runs per side, default 15]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build bench

dir=build-bench  # the bench preset's tree
cmake --preset bench >/dev/null
cmake --build --preset bench --parallel "$(nproc)" --target quellmoor_bench_frame quellmoor_bench_startup quellmoor_bench_heap

out="$PWD/$dir/results"
rm -rf "$out"
mkdir -p "$out"
runs=${1:-15}
cut -d' ' -f1-3 /proc/loadavg >"$out/loadavg"  # the rest of the machine's load, for the reader

collect() {
  set -euo pipefail
  local bin=$1 out=$2 runs=$3 frames=120 cg_frames=20
  # Mesa keeps compiled shaders on disk; every run here gets a cache of its own.
  export MESA_SHADER_CACHE_DIR="$out/mesa-cache"

  echo "frame cost: paired bare and viewer batches, 5 repetitions" >&2
  "$bin/quellmoor_bench_frame" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/frame.json" --benchmark_out_format=json >"$out/frame.log"

  echo "start-up: $runs runs per side, alternating, each with an empty shader cache" >&2
  for ((i = 0; i < runs; ++i)); do
    for mode in bare viewer; do
      MESA_SHADER_CACHE_DIR="$out/cold-cache-$i-$mode" "$bin/quellmoor_bench_startup" "$mode" "$frames" | tail -n 1
      rm -rf "$out/cold-cache-$i-$mode"
    done
  done >"$out/startup-cold.jsonl"

  echo "start-up: $runs runs per side, alternating, with the shader cache filled" >&2
  "$bin/quellmoor_bench_startup" viewer 2 >/dev/null
  for ((i = 0; i < runs; ++i)); do
    for mode in bare viewer; do "$bin/quellmoor_bench_startup" "$mode" "$frames" | tail -n 1; done
  done >"$out/startup-warm.jsonl"

  echo "heap: counted allocations over 200 steady frames" >&2
  "$bin/quellmoor_bench_heap" | tail -n 1 >"$out/heap.json"

  echo "instructions: callgrind over $cg_frames steady frames per side" >&2
  echo "$cg_frames" >"$out/callgrind-frames"
  for mode in bare viewer; do
    valgrind --tool=callgrind --toggle-collect="*steady*Frames*" --callgrind-out-file="$out/callgrind.$mode" \
      "$bin/quellmoor_bench_startup" "$mode" "$((cg_frames + 1))" >/dev/null 2>"$out/callgrind.$mode.log"
  done
}
export -f collect
tests/with-xvfb.sh -s 1024x786 bash -c 'collect "$@"' collect "$PWD/$dir/bench" "$out" "$runs"

echo
python3 bench/report.py "$out"
