#!/usr/bin/env bash
# velmor against the xmp command-line player: both render the same module to WAV at 22222 Hz
# as fast as they can; prints each one's wall time (the median of three runs, or hyperfine's
# mean where it is installed), the ratio velmor / xmp, and each one's peak memory.
# Usage: bench/velmor_vs_xmp.sh [module] (default: assets/mirkalon.dat)
# The build folder is $BUILD_DIR (default: build); velmor is built there when it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
module="$(realpath "${1:-$root/assets/mirkalon.dat}")"
build="${BUILD_DIR:-$root/build}"
rate=22222

if ! command -v xmp >/dev/null 2>&1; then
  echo "Installing xmp from Debian"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends xmp >/dev/null
fi
if [ ! -x "$build/velmor" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velmor >/dev/null
fi
velmor="$build/velmor"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

velmor_cmd=("$velmor" "--wav=$work/velmor.wav" "$module")
xmp_cmd=(xmp -q --norc --nocmd -f "$rate" -o "$work/xmp.wav" "$module")

# Seconds of wall time of one command, as a decimal number.
wall() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median3() {
  local a b c
  a=$(wall "$@"); b=$(wall "$@"); c=$(wall "$@")
  printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -g | sed -n 2p
}
hyperfine_mean() {
  local json="$work/hf.json"
  hyperfine --warmup 1 --runs 5 --export-json "$json" "$(printf '%q ' "$@")" >/dev/null 2>&1
  sed -n 's/.*"mean": *\([0-9.e+-]*\).*/\1/p' "$json" | head -1
}
measure() {
  if command -v hyperfine >/dev/null 2>&1; then hyperfine_mean "$@"; else median3 "$@"; fi
}
# Peak resident memory in MiB of one run (GNU time, Debian package "time").
peak() {
  [ -x /usr/bin/time ] || { echo "n/a"; return; }
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': *' '/Maximum resident set size/ { printf "%.1f\n", $2 / 1024 }'
}
# Seconds of sound in a plain 44-byte-header WAV file.
seconds_of() {
  local channels rate bits bytes
  channels=$(od -An -tu2 -j22 -N2 "$1")
  rate=$(od -An -tu4 -j24 -N4 "$1")
  bits=$(od -An -tu2 -j34 -N2 "$1")
  bytes=$(od -An -tu4 -j40 -N4 "$1")
  awk -v c="$channels" -v r="$rate" -v b="$bits" -v n="$bytes" 'BEGIN { printf "%.1f\n", n / (c * r * b / 8) }'
}

echo "module: $module at $rate Hz"
v=$(measure "${velmor_cmd[@]}")
x=$(measure "${xmp_cmd[@]}")
"${velmor_cmd[@]}" >/dev/null 2>&1
"${xmp_cmd[@]}" >/dev/null 2>&1
printf 'velmor: %8.3f s wall for %s s of sound, peak %s MiB\n' "$v" "$(seconds_of "$work/velmor.wav")" "$(peak "${velmor_cmd[@]}")"
printf 'xmp:    %8.3f s wall for %s s of sound, peak %s MiB\n' "$x" "$(seconds_of "$work/xmp.wav")" "$(peak "${xmp_cmd[@]}")"
awk -v v="$v" -v x="$x" 'BEGIN { printf "ratio velmor / xmp: %.3f\n", v / x }'
