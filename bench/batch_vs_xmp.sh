#!/usr/bin/env bash
# Times converting a collection of modules into 48 kHz 16-bit WAV files: xmp one module after
# another (as a shell loop over xmp -o does), velmor --jobs=1 (one after another in one process)
# and velmor --jobs=N (N modules at once, default one per core). Every module is rendered once
# through, as each player ends it. The players take turns run by run, so that a slow spell of the
# machine falls on all; each figure is the median of the runs. After the last run the files of
# velmor's two ways are compared byte for byte.
#
# Usage: bench/batch_vs_xmp.sh [--runs=N] [--jobs=N] [--build=DIR] [MODULE...]
#   --runs   runs per way, the median is kept (default 5)
#   --jobs   velmor's modules at once (default: the processors this script may use)
#   --build  the build folder holding velmor (default build; built there when missing)
# Without modules: the four-channel M.K. modules of Debian's tecnoballz-data. Missing packages
# (xmp, tecnoballz-data) are installed with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
jobs=$(nproc)
build=build
modules=()
for arg in "$@"; do
  case "$arg" in
    --runs=*) runs=${arg#*=} ;;
    --jobs=*) jobs=${arg#*=} ;;
    --build=*) build=${arg#*=} ;;
    -*) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    *) modules+=("$arg") ;;
  esac
done
module_dir=/usr/share/games/tecnoballz/musics

. bench/install_peers.sh
install_peers ${#modules[@]} "$module_dir" xmp

velmor=$build/velmor
if [ ! -x "$velmor" ]; then
  echo "Building velmor in $build/"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velmor >/dev/null
fi

if [ ${#modules[@]} -eq 0 ]; then
  for f in "$module_dir"/*.mod; do
    # Four-channel modules in the 31-instrument layout only (one of the game's is an XM).
    [ "$(dd if="$f" bs=1 skip=1080 count=4 2>/dev/null)" = "M.K." ] && modules+=("$f")
  done
fi

# Output goes to memory where the machine has a tmpfs, so that the disk times none of the players.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  work=$(mktemp -d /dev/shm/batch-vs-xmp.XXXXXX)
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Seconds of sound in the WAV files of a folder: data bytes over each one's byte rate.
sound_seconds() {
  local total=0 f size byte_rate
  for f in "$1"/*.wav; do
    size=$(stat -c %s "$f")
    byte_rate=$(od -An -t u4 -j 28 -N 4 "$f" | tr -d ' ')
    total=$(awk -v t="$total" -v s="$size" -v b="$byte_rate" 'BEGIN { printf "%.3f", t + (b > 0 ? (s - 44) / b : 0) }')
  done
  echo "$total"
}

# convert <way>: renders every module into $work/<way>/, prints wall seconds.
convert() {
  local way=$1 out=$work/$1 start end m name
  rm -rf "$out"
  mkdir -p "$out"
  start=$(now_ns)
  case "$way" in
    xmp)
      for m in "${modules[@]}"; do
        name=$(basename "$m")
        xmp -q --norc --nocmd -f 48000 -o "$out/${name%.*}.wav" "$m" >/dev/null 2>&1
      done ;;
    velmor-1) "$velmor" --jobs=1 --audio="$out/%n.wav" "${modules[@]}" >/dev/null 2>&1 ;;
    velmor-N) "$velmor" --jobs="$jobs" --audio="$out/%n.wav" "${modules[@]}" >/dev/null 2>&1 ;;
  esac
  end=$(now_ns)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'
}

ways=(xmp velmor-1 velmor-N)
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) processors"
echo "Players: velmor ($velmor), $(xmp --version 2>&1 | head -n1)"
echo "${#modules[@]} modules, each once through into a 16-bit 48 kHz WAV; median of ${runs} runs; files under $work"
echo
declare -A times=()
for ((r = 0; r < runs; r++)); do
  for way in "${ways[@]}"; do times[$way]+="$(convert "$way") "; done
done
xmp_wall=$(printf '%s\n' ${times[xmp]} | median)
printf '%-22s %10s %12s %12s %10s\n' way "wall s" "sound s" "x real time" "vs xmp"
for way in "${ways[@]}"; do
  wall=$(printf '%s\n' ${times[$way]} | median)
  sound=$(sound_seconds "$work/$way")
  label=$way
  [ "$way" = velmor-N ] && label="velmor --jobs=$jobs"
  [ "$way" = velmor-1 ] && label="velmor --jobs=1"
  [ "$way" = xmp ] && label="xmp, one after another"
  awk -v l="$label" -v w="$wall" -v s="$sound" -v x="$xmp_wall" \
    'BEGIN { printf "%-22s %10.3f %12.1f %11.0fx %9.3f\n", l, w, s, (w > 0 ? s / w : 0), (x > 0 ? w / x : 0) }'
done
echo
if diff -rq "$work/velmor-1" "$work/velmor-N" >/dev/null; then
  echo "velmor --jobs=$jobs wrote the same files as --jobs=1, byte for byte"
else
  echo "velmor --jobs=$jobs and --jobs=1 wrote different files:" >&2
  diff -rq "$work/velmor-1" "$work/velmor-N" >&2 || true
  exit 1
fi
