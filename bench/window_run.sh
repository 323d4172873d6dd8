#!/usr/bin/env bash
# The intro in a window with sound for a stretch of real time, as a user would watch it: the CPU
# it takes (per cent of one core, from the time the scheduler ran each of its threads, in
# nanoseconds from /proc/PID/task/*/schedstat: user and system times are counted in ticks of
# 10 ms, too coarse for a run that wakes briefly a hundred times a second; and each thread's share
# and how often it went to sleep), and what --stats says at the end (frames drawn
# and shown, the spread of the frame times, the sound's latency and its underruns). Without a
# DISPLAY it starts its own Xvfb; the sound goes to SDL's disk driver (a real-time paced device
# writing to /dev/null) unless SDL_AUDIODRIVER is set.
#
# Usage: bench/window_run.sh [--seconds=S] [--build=DIR] [--keys=T:KEYS,...] [-- extra mirkalon options]
#   --seconds  real time the show plays before the key that ends it (default 30)
#   --build    the build folder (default build)
#   --keys     window keys pressed T seconds after the start, e.g. 10:ctrl+F6,20:ctrl+F7 (through
#              xdotool, installed when missing); the capture keys' files go into a scratch folder
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
build=build
extra=()
keys=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds=*) seconds=${1#*=} ;;
    --build=*) build=${1#*=} ;;
    --keys=*) keys=${1#*=} ;;
    --) shift; extra=("$@"); break ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done
[ -x "$build/mirkalon" ] || { echo "window_run: build $build/mirkalon first" >&2; exit 1; }

xvfb=
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and names it when it is ready, so runs started together
  # never share one.
  shown=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$shown" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$shown" ] && break; sleep 0.1; done
  [ -s "$shown" ] || { echo "window_run: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$shown")"
  rm -f "$shown"
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
export SDL_DISKAUDIOFILE=${SDL_DISKAUDIOFILE:-/dev/null}

if [ -n "$keys" ] && ! command -v xdotool >/dev/null; then
  echo "window_run: installing xdotool to press the keys" >&2
  ${SUDO:-} apt-get install -y -qq xdotool >/dev/null
fi
captures=$(mktemp -d)
extra+=("--capture-dir=$captures")
log=$(mktemp)
# The key ends the show through its own path; the emulated clock follows the wall clock here.
"$build/mirkalon" --dos-dir=assets --key-at="$seconds" --exit-on-end --stats "${extra[@]}" >"$log" 2>&1 &
pid=$!
if [ -n "$keys" ]; then
  (
    IFS=, read -ra presses <<<"$keys"
    t0=$(date +%s.%N)
    for press in "${presses[@]}"; do
      at=${press%%:*}
      sleep "$(awk -v a="$at" -v t0="$t0" -v now="$(date +%s.%N)" 'BEGIN { d = a - (now - t0); print (d > 0 ? d : 0) }')"
      window=$(xdotool search --sync --pid "$pid" 2>/dev/null | head -n1)
      xdotool key --window "$window" "${press#*:}"
    done
  ) &
fi
start=$(date +%s.%N)
threads=$(mktemp)
while kill -0 "$pid" 2>/dev/null; do
  # Each thread's id, name, nanoseconds on a CPU and times it went to sleep (voluntary context switches).
  for t in /proc/"$pid"/task/*; do
    printf '%s %s %s %s\n' "${t##*/}" "$(cat "$t/comm" 2>/dev/null)" "$(awk '{print $1}' "$t/schedstat" 2>/dev/null)" \
      "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)"
  done >>"$threads" 2>/dev/null
  sleep 0.5
done
end=$(date +%s.%N)
wait "$pid" || { echo "window_run: mirkalon failed" >&2; cat "$log" >&2; exit 1; }
grep '^mirkalon:' "$log"
# Each thread by the last look at it; the whole is their sum (a thread's last half second at most
# is missed, which for these is its closing).
awk -v a="$start" -v b="$end" 'NF == 4 { name[$1] = $2; ns[$1] = $3; wakes[$1] = $4 }
  END { for (id in name) total += ns[id]
    printf "CPU: %.2f%% of one core over %.1f s of wall time\n", 100 * total / 1e9 / (b - a), b - a
    for (id in name) if (ns[id] / 1e9 / (b - a) >= 1e-4 || wakes[id] / (b - a) > 10)
      printf "thread %s (%s): %.2f%% of one core, %.0f wakes a second\n", name[id], id, 100 * ns[id] / 1e9 / (b - a), wakes[id] / (b - a) | "sort -t\"(\" -k2n" }' \
  "$threads"
rm -f "$threads"
rm -f "$log"
ls "$captures" | sed 's/^/captured: /'
rm -rf "$captures"
