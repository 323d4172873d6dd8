#!/usr/bin/env bash
# A long fuzz campaign, not run by CI: builds the fuzz preset, replays each target's regression
# inputs, then runs every fuzz target at the same time for the given time, each from the corpus
# its build folder keeps between runs, its seeds and its regression inputs. Prints, per target,
# executions, coverage, corpus and findings (inputs saved in <build>/fuzz/artifacts/).
#
# Usage: scripts/fuzz-long.sh [--minutes=N] [--jobs=N] [--build-dir=DIR]
#   --minutes    how long each target fuzzes (default 30)
#   --jobs       build jobs, and how many targets fuzz at once (default 3: the machine stays usable)
#   --build-dir  the fuzz preset's build folder (default build-fuzz)
# Exit code 1 when a target found something or a regression input fails again.
set -uo pipefail
cd "$(dirname "$0")/.."

minutes=30
jobs=3
build=build-fuzz
for arg in "$@"; do
  case "$arg" in
    --minutes=*) minutes=${arg#*=} ;;
    --jobs=*) jobs=${arg#*=} ;;
    --build-dir=*) build=${arg#*=} ;;
    *) echo "usage: $0 [--minutes=N] [--jobs=N] [--build-dir=DIR]" >&2; exit 2 ;;
  esac
done
[[ "$minutes" =~ ^[0-9]+$ && "$minutes" -gt 0 && "$jobs" =~ ^[0-9]+$ && "$jobs" -gt 0 ]] || {
  echo "--minutes and --jobs take a positive whole number" >&2
  exit 2
}
command -v clang++ >/dev/null 2>&1 || { echo "clang++ is needed (Debian packages clang and libclang-rt-14-dev)" >&2; exit 1; }

echo "==== building the fuzz preset in $build"
cmake --preset fuzz -B "$build" >/dev/null && cmake --build "$build" --target fuzz_targets -j"$jobs" >/dev/null || {
  echo "the build failed" >&2
  exit 1
}

# The targets' own command lines, as CTest runs them.
commands=$(ctest --test-dir "$build" -L fuzz --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    print(t["name"] + "\t" + "\x1f".join(t["command"]))')
[ -n "$commands" ] || { echo "no fuzz target in $build" >&2; exit 1; }

logs="$build/fuzz/campaign"
rm -rf "$logs"
mkdir -p "$logs"
artifacts="$build/fuzz/artifacts"
before=$(find "$artifacts" -type f 2>/dev/null | sort)
failed=0

echo "==== regression inputs"
while IFS=$'\t' read -r name command; do
  [[ "$name" == *_regressions ]] || continue
  IFS=$'\x1f' read -r -a argv <<<"$command"
  if "${argv[@]}" >"$logs/$name.log" 2>&1; then
    echo "$name: $(grep -c '^Executed ' "$logs/$name.log") inputs, all end cleanly"
  else
    echo "$name: FAILED (see $logs/$name.log)"
    failed=1
  fi
done <<<"$commands"

seconds=$((minutes * 60))
echo "==== fuzzing for $minutes min, $jobs targets at a time (logs in $logs)"
running=0
while IFS=$'\t' read -r name command; do
  [[ "$name" == *_regressions ]] && continue
  IFS=$'\x1f' read -r -a argv <<<"$command"
  for i in "${!argv[@]}"; do
    [[ "${argv[$i]}" == -max_total_time=* ]] && argv[$i]="-max_total_time=$seconds"
  done
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  "${argv[@]}" >"$logs/$name.log" 2>&1 &
  running=$((running + 1))
done <<<"$commands"
wait

echo "==== figures"
printf '%-20s %12s %8s %10s %9s %8s  %s\n' target executions exec/s coverage features corpus findings
while IFS=$'\t' read -r name command; do
  [[ "$name" == *_regressions ]] && continue
  log="$logs/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  edges=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -n 1)
  last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED)' "$log" | tail -n 1)
  cov=$(grep -Eo 'cov: [0-9]+' <<<"$last" | awk '{print $2}')
  ft=$(grep -Eo 'ft: [0-9]+' <<<"$last" | awk '{print $2}')
  corp=$(grep -Eo 'corp: [0-9]+/[0-9a-zA-Z]+' <<<"$last" | awk '{print $2}')
  found=$(comm -13 <(echo "$before") <(find "$artifacts" -type f -name "$name-*" 2>/dev/null | sort) | sed '/^$/d')
  findings=none
  if [ -n "$found" ]; then
    findings=$(echo "$found" | wc -l)
    failed=1
  elif ! grep -q '^Done [0-9]* runs' "$log"; then
    findings="ended early (see $log)"
    failed=1
  fi
  printf '%-20s %12s %8s %10s %9s %8s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}/${edges:-?}" "${ft:-?}" \
    "${corp:-?}" "$findings"
  [ -n "$found" ] && echo "$found" | sed 's/^/    /'
done <<<"$commands"
if [ "$failed" -ne 0 ]; then
  echo "Findings: minimise each (<target> -minimize_crash=1 -runs=10000 FILE) and add it to fuzz/regressions/<target>/."
  exit 1
fi
echo "Nothing found."
