#!/usr/bin/env bash
# Installs what the build needs, builds everything, builds the library and
# emulator tests again with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test, cross-builds the Windows DLL and runs its tests under
# Wine, then runs each fuzz target for a bounded time. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DMERVIX_WERROR=ON -DMERVIX_LIBRARY_ONLY=OFF -DMERVIX_SANITIZE=OFF
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DMERVIX_WERROR=ON -DMERVIX_SANITIZE=ON -DMERVIX_LIBRARY_ONLY=ON
cmake --build build-asan -j "$jobs"
# ThreadSanitizer: the tests that call the library from a second thread, and
# the manager core's passes and log under concurrent readers and writers.
cmake -S . -B build-tsan -G Ninja -DMERVIX_WERROR=ON -DMERVIX_TSAN=ON -DMERVIX_LIBRARY_ONLY=OFF
cmake --build build-tsan -j "$jobs" --target volkit_tests mervix_core_monitor_test mervix_core_event_log_test

status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
TSAN_OPTIONS="halt_on_error=1 suppressions=$(pwd)/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R 'ProgressThread|mervix[.]core[.](monitor|event_log)' || status=1
# volkit.dll cross-built with mingw-w64: its exports and imports checked,
# the library's and emulator's tests run under Wine.
scripts/windows-test.sh || status=1
# The fuzz targets (clang, libFuzzer) for a bounded time each, on top of the
# replay of their seeds and regressions that the ctest runs above include.
scripts/fuzz.sh 40 || status=1
exit $status
