#!/usr/bin/env bash
# Times velmor --wav against xmp and openmpt123 --render, in one run on this machine with the same
# files: real four-channel M.K. modules (the game music of Debian's tecnoballz-data) and the
# intro's own song, each rendered to WAV at 22222 Hz for the same span of song. Each figure is the
# median of several runs. Speed is seconds of sound per second of wall time ("x real time"),
# measured from each WAV's length, so players that stop a few milliseconds apart still compare.
# The goal: velmor at least three times as fast as the faster of the two others on every module.
# With --audio, velmor renders what the speakers play (--audio: 16-bit, 48 kHz, resampled) and the
# others render 16-bit at 48 kHz too; the goal is then twice as fast (half the faster one's time).
#
# Usage: bench/compare_players.sh [--runs=N] [--seconds=S] [--build=DIR] [--audio] [MODULE...]
#   --runs     runs per player and module, the median is kept (default 3)
#   --seconds  span of song rendered, looping where the song loops (default 600)
#   --build    the build folder holding velmor (default build; built there when missing)
# Missing peers are installed with apt-get: xmp, openmpt123 (and tecnoballz-data for the modules).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
seconds=600
build=build
modules=()
listening=false
for arg in "$@"; do
  case "$arg" in
    --runs=*) runs=${arg#*=} ;;
    --seconds=*) seconds=${arg#*=} ;;
    --build=*) build=${arg#*=} ;;
    --audio) listening=true ;;
    -*) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    *) modules+=("$arg") ;;
  esac
done
rate=22222
goal=3
$listening && rate=48000 && goal=2
module_dir=/usr/share/games/tecnoballz/musics

. bench/install_peers.sh
install_peers ${#modules[@]} "$module_dir" xmp openmpt123

velmor=$build/velmor
if [ ! -x "$velmor" ]; then
  echo "Building velmor in $build/"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velmor >/dev/null
fi

if [ ${#modules[@]} -eq 0 ]; then
  for f in "$module_dir"/*.mod; do
    # Four-channel modules in the 31-instrument layout only.
    [ "$(dd if="$f" bs=1 skip=1080 count=4 2>/dev/null)" = "M.K." ] && modules+=("$f")
  done
  modules+=(assets/mirkalon.dat)
fi

# Output goes to memory where the machine has a tmpfs, so that the disk times none of the players.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  work=$(mktemp -d /dev/shm/compare-players.XXXXXX)
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
# Seconds of sound in a WAV: data bytes over the byte rate of its format chunk.
wav_seconds() {
  local size byte_rate
  size=$(stat -c %s "$1")
  byte_rate=$(od -An -t u4 -j 28 -N 4 "$1" | tr -d ' ')
  awk -v s="$size" -v b="$byte_rate" 'BEGIN { if (b > 0) printf "%.3f", (s - 44) / b; else print 0 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# render <player> <module copy>: runs the player once, leaves $work/out.wav, prints wall seconds.
render() {
  local player=$1 module=$2 start end
  rm -f "$work"/out.wav "$module".wav
  start=$(now_ns)
  case "$player" in
    velmor)
      if $listening; then "$velmor" --loop --audio="$work/out.wav" --until="$seconds" "$module" >/dev/null 2>&1
      else "$velmor" --loop --wav="$work/out.wav" --until="$seconds" "$module" >/dev/null 2>&1; fi ;;
    xmp) xmp -q --norc --nocmd -l -t "$seconds" -f "$rate" -o "$work/out.wav" "$module" >/dev/null 2>&1 ;;
    openmpt123)
      openmpt123 -q --no-progress --render --repeat -1 --end-time "$seconds" --samplerate "$rate" --force "$module" >/dev/null 2>&1
      mv "$module".wav "$work/out.wav" ;;
  esac
  end=$(now_ns)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'
}

players=(velmor xmp openmpt123)
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) processors"
echo "Players: velmor ($velmor), $(xmp --version 2>&1 | head -n1), $(openmpt123 --short-version 2>&1 | head -n1 | sed 's/^/openmpt123 /')"
echo "Each module rendered for ${seconds} s of song at ${rate} Hz; median of ${runs} runs; speed in x real time"
if $listening; then
  echo "(velmor: what the speakers play, 16-bit stereo resampled from its card's rate; xmp and openmpt123: 16-bit at this rate)"
else
  echo "(velmor: 8-bit stereo as its card plays it; xmp and openmpt123: their default mixing at this rate)"
fi
echo "WAV files written under $work"
echo
printf '%-36s %9s %9s %9s %9s %9s %s\n' module velmor xmp openmpt123 "vs xmp" "vs mpt" "vs faster"
failures=0
worst=""
for module in "${modules[@]}"; do
  name=$(basename "$module")
  copy=$work/${name%.*}.mod
  cp "$module" "$copy"
  # The players take turns run by run, so that a slow spell of the machine falls on all three.
  declare -A times=() sound=() speed=()
  for ((r = 0; r < runs; r++)); do
    for player in "${players[@]}"; do
      times[$player]+="$(render "$player" "$copy") "
      sound[$player]=$(wav_seconds "$work/out.wav" 2>/dev/null || echo 0)
    done
  done
  for player in "${players[@]}"; do
    wall=$(printf '%s\n' ${times[$player]} | median)
    speed[$player]=$(awk -v s="${sound[$player]}" -v w="$wall" 'BEGIN { printf "%.0f", (w > 0 && s > 0) ? s / w : 0 }')
  done
  read -r vx vm vf < <(awk -v v="${speed[velmor]}" -v x="${speed[xmp]}" -v m="${speed[openmpt123]}" 'BEGIN {
    f = x > m ? x : m
    printf "%.2f %.2f %.2f\n", x ? v / x : 0, m ? v / m : 0, f ? v / f : 0 }')
  mark=""
  if awk -v r="$vf" -v g="$goal" 'BEGIN { exit !(r < g) }'; then mark="  below the goal of $goal"; failures=$((failures + 1)); fi
  if [ -z "$worst" ] || awk -v r="$vf" -v w="$worst" 'BEGIN { exit !(r < w) }'; then worst=$vf; fi
  printf '%-36s %8sx %8sx %8sx %8sx %8sx %8sx%s\n' "$name" "${speed[velmor]}" "${speed[xmp]}" "${speed[openmpt123]}" "$vx" "$vm" "$vf" "$mark"
  rm -f "$copy"
  unset times sound speed
done
echo
echo "Lowest ratio to the faster peer: ${worst}x (goal: at least ${goal}x on every module); $failures module(s) below it"
