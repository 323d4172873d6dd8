#!/usr/bin/env bash
# How fast the whole intro runs headless, without frame output: `mirkalon --headless` from
# power-on through the text start-up, the title and the scene, stopped at an emulated time, timed
# as the median of several runs and printed as "x real time" (goal: at least 300x) and as wall
# time per minute of show. Then the Google Benchmarks of one frame (goal: within 4x of two
# 64000-byte copies) and of the mixer.
#
# Usage: bench/headless_speed.sh [--runs=N] [--seconds=S] [--build=DIR] [--no-benchmarks]
#   --runs     timed runs, the median is kept (default 3)
#   --seconds  emulated time each run covers (default 180)
#   --build    the build folder (default build; what is missing is built there)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
seconds=180
build=build
benchmarks=1
for arg in "$@"; do
  case "$arg" in
    --runs=*) runs=${arg#*=} ;;
    --seconds=*) seconds=${arg#*=} ;;
    --build=*) build=${arg#*=} ;;
    --no-benchmarks) benchmarks=0 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

targets=(mirkalon)
[ "$benchmarks" -eq 1 ] && targets+=(frame_bench mixer_bench)
need=()
[ -x "$build/mirkalon" ] || need+=(mirkalon)
if [ "$benchmarks" -eq 1 ]; then
  [ -x "$build/bench/frame_bench" ] || need+=(frame_bench)
  [ -x "$build/bench/mixer_bench" ] || need+=(mixer_bench)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "Building ${need[*]} in $build/"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRKALON_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${need[@]}" >/dev/null
fi

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) processors"
echo "Command: $build/mirkalon --headless --dos-dir=assets --until=$seconds  (median of $runs runs)"
walls=()
for ((r = 0; r < runs; r++)); do
  start=$(date +%s%N)
  "$build/mirkalon" --headless --dos-dir=assets --until="$seconds" >/dev/null 2>&1
  end=$(date +%s%N)
  walls+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')")
done
wall=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
awk -v s="$seconds" -v w="$wall" -v runs="${walls[*]}" 'BEGIN {
  x = s / w
  printf "Runs: %s s\n", runs
  printf "Headless intro: %.0f s of show in %.3f s = %.0fx real time, %.1f ms per minute of show (goal: at least 300x)%s\n",
         s, w, x, 60000 * w / s, x < 300 ? "  BELOW THE GOAL" : ""
}'

if [ "$benchmarks" -eq 1 ]; then
  echo
  echo "One frame against two plain 64000-byte copies:"
  "$build/bench/frame_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
    grep -E '_median|frame / two'
  echo
  echo "Mixer:"
  "$build/bench/mixer_bench" 2>&1 | grep -E '^(Benchmark|MixPass|VoiceOnly)'
fi
