#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for SECONDS
# (default 600), one after the other, on a working corpus that starts from
# the seeds in fuzz/corpus and grows in the build folder. Prints the
# executions of each target and exits non-zero when any target crashed,
# leaked or hung; the input that did it is in BUILD/artifacts: add it to
# fuzz/regressions/TARGET once the fault is mended, so that every build
# replays it.
#
#   scripts/fuzz.sh [SECONDS]
#   FUZZ_BUILD=build-fuzz      the build folder
#   FUZZ_TARGETS="lock_sector log_line"   only these targets
#   FUZZ_NICE=19               niceness of the fuzz runs
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${FUZZ_BUILD:-build-fuzz}
targets=${FUZZ_TARGETS:-"lock_sector firmware_header controller_answers control_text state_file
  log_line string_files skin_archive ui_layout"}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DMERVIX_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

mkdir -p "$build/artifacts"
status=0
for t in $targets; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  log="$build/fuzz-$t.log"
  echo "fuzz: $t for ${seconds}s"
  # halt_on_error keeps a leak or sanitizer report from being passed over.
  if ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
     UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     nice -n "${FUZZ_NICE:-19}" "$build/bin/fuzz_$t" -max_total_time="$seconds" \
       -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $t: ${runs:-?} executions, no fault"
  else
    status=1
    echo "fuzz: $t FAILED; its log:" >&2
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$log" >&2 || tail -n 30 "$log" >&2
  fi
done
exit $status
