#!/usr/bin/env bash
# The sanitizer pass: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan-ubsan), the audio ring and the threads around it under
# ThreadSanitizer (preset tsan), then each libFuzzer target for a bounded time (preset fuzz).
# Any sanitizer report, failing test or fuzz finding makes it exit non-zero; a summary ends it.
#
# Usage: scripts/test-sanitizers.sh [--jobs=N] [--fuzz-seconds=S] [--only=asan|tsan|fuzz]
#   --jobs          parallel build and test jobs (default: the number of processors)
#   --fuzz-seconds  how long each fuzz target runs (default 60; 0 skips fuzzing)
#   --only          run one of the three parts
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=60
only=""
for arg in "$@"; do
  case "$arg" in
    --jobs=*) jobs=${arg#*=} ;;
    --fuzz-seconds=*) fuzz_seconds=${arg#*=} ;;
    --only=*) only=${arg#*=} ;;
    *) echo "usage: $0 [--jobs=N] [--fuzz-seconds=S] [--only=asan|tsan|fuzz]" >&2; exit 2 ;;
  esac
done

summary=()
failed=0
started=$SECONDS

note() { printf '\n==== %s\n' "$*"; }
record() {  # part, status, details
  summary+=("$(printf '%-22s %-7s %s' "$1" "$2" "$3")")
  [ "$2" = passed ] || failed=1
}

# Sanitizer reports also go to files, so a report from a child process whose output a test
# swallows still fails the pass. The presets add these settings after their own.
report_dir=""
prepare_reports() {
  report_dir="$PWD/$1/sanitizer-reports"  # absolute: each test runs in its own folder
  rm -rf "$report_dir"
  mkdir -p "$report_dir"
  export ASAN_OPTIONS="log_path=$report_dir/asan"
  export UBSAN_OPTIONS="log_path=$report_dir/ubsan"
  export TSAN_OPTIONS="log_path=$report_dir/tsan"
}
reports_found() {
  local files
  files=$(find "$report_dir" -type f 2>/dev/null | sort)
  [ -z "$files" ] && return 1
  echo "Sanitizer reports:"
  for f in $files; do
    echo "--- $f"
    head -n 60 "$f"
  done
  return 0
}
show_ctest() {  # the failures and the totals from ctest's log
  grep -E 'tests passed|tests failed|\*\*\*|\(Failed\)|Timeout|Not Run|Sanitizer|runtime error' "$1" | head -n 40
  sed -n '/The following tests FAILED/,$p' "$1"
}
test_count() {  # from ctest's log, all its runs together
  grep -Eo '[0-9]+ tests failed out of [0-9]+' "$1" | awk '{n += $NF} END {print n + 0}'
}

run_asan() {
  note "AddressSanitizer and UndefinedBehaviorSanitizer: build"
  local t0=$SECONDS log=build-asan/ctest.log
  if ! cmake --preset asan-ubsan >/dev/null || ! cmake --build --preset asan-ubsan -j"$jobs"; then
    record asan-ubsan failed "the build failed"
    return
  fi
  local built=$((SECONDS - t0))
  note "AddressSanitizer and UndefinedBehaviorSanitizer: tests"
  prepare_reports build-asan
  local t1=$SECONDS status=passed
  ctest --preset asan-ubsan -j"$jobs" -E '^Window\.' >"$log" 2>&1 || status=failed
  # The window tests drive the real X11 and D-Bus client libraries, which leak at exit from code
  # of theirs; memory errors are still caught there, leaks are not.
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" ctest --preset asan-ubsan -j"$jobs" -R '^Window\.' >>"$log" 2>&1 || status=failed
  show_ctest "$log"
  reports_found && status=failed
  record asan-ubsan "$status" "$(test_count "$log") tests; build ${built}s, tests $((SECONDS - t1))s"
}

run_tsan() {
  note "ThreadSanitizer: the audio ring and the threads around it"
  local t0=$SECONDS log=build-tsan/ctest.log
  if ! cmake --preset tsan >/dev/null || ! cmake --build --preset tsan -j"$jobs"; then
    record tsan failed "the build failed"
    return
  fi
  local built=$((SECONDS - t0))
  prepare_reports build-tsan
  local t1=$SECONDS status=passed
  ctest --preset tsan -j"$jobs" >"$log" 2>&1 || status=failed
  show_ctest "$log"
  reports_found && status=failed
  record tsan "$status" "$(test_count "$log") tests; build ${built}s, tests $((SECONDS - t1))s"
}

run_fuzz() {
  note "libFuzzer targets, ${fuzz_seconds}s each"
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is needed for the fuzz targets (Debian packages clang and libclang-rt-14-dev)." >&2
    record fuzz failed "clang++ is missing"
    return
  fi
  local t0=$SECONDS
  if ! cmake --preset fuzz -DMIRKALON_FUZZ_SECONDS="$fuzz_seconds" >/dev/null || ! cmake --build --preset fuzz -j"$jobs"; then
    record fuzz failed "the build failed"
    return
  fi
  record "fuzz build" passed "$((SECONDS - t0))s"
  local before
  before=$(find build-fuzz/fuzz/artifacts -type f 2>/dev/null | sort)
  # libFuzzer prints its own reports and saves the input that caused one.
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
  local ran=0 ctest_status=0
  ctest --preset fuzz -j"$jobs" --output-on-failure >/dev/null 2>&1 || ctest_status=1
  # Each target's own figures from its run: executions, coverage (edges) and features.
  local testlog=build-fuzz/Testing/Temporary/LastTest.log
  for target in $(sed -n 's/^[0-9]*\/[0-9]* Test: \(.*\)$/\1/p' "$testlog"); do
    local block status=passed
    block=$(awk -v t="$target" '$0 ~ "Test: "t"$" {on=1} on {print} on && /^".*" end time:/ {exit}' "$testlog")
    grep -q '^Test Passed' <<<"$block" || status=failed
    local done_line execs time
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' <<<"$block" | tail -n 1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' <<<"$block" | tail -n 1)
    time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' <<<"$block" | tail -n 1)
    local cov ft corp edges
    edges=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' <<<"$block" | head -n 1)
    cov=$(echo "$done_line" | grep -Eo 'cov: [0-9]+' | awk '{print $2}')
    ft=$(echo "$done_line" | grep -Eo 'ft: [0-9]+' | awk '{print $2}')
    corp=$(echo "$done_line" | grep -Eo 'corp: [0-9]+/[0-9a-zA-Z]+' | awk '{print $2}')
    if [ "$status" = failed ]; then
      echo "--- $target found a fault:"
      grep -E 'ERROR|SUMMARY|runtime error|Test unit written|==[0-9]+==|^ +#[0-9]+ 0x' <<<"$block" | head -n 40
    fi
    ran=$((ran + 1))
    record "$target" "$status" "${execs:-?} runs in ${time:-?}s, cov ${cov:-?} of ${edges:-?} edges, ft ${ft:-?}, corpus ${corp:-?}"
  done
  [ "$ran" -gt 0 ] || record fuzz failed "no fuzz target ran"
  [ "$ctest_status" -eq 0 ] || failed=1
  local after new
  after=$(find build-fuzz/fuzz/artifacts -type f 2>/dev/null | sort)
  new=$(comm -13 <(echo "$before") <(echo "$after") | sed '/^$/d')
  if [ -n "$new" ]; then
    echo "New crashing inputs (make each a regression test):"
    echo "$new"
    failed=1
  fi
}

case "$only" in
  "") run_asan; run_tsan; [ "$fuzz_seconds" -gt 0 ] && run_fuzz ;;
  asan) run_asan ;;
  tsan) run_tsan ;;
  fuzz) run_fuzz ;;
  *) echo "--only takes asan, tsan or fuzz" >&2; exit 2 ;;
esac

note "Sanitizer pass summary ($((SECONDS - started))s, $jobs jobs)"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "FAILED: see the reports above."
  exit 1
fi
echo "All clean."
