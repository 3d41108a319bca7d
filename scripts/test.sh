#!/usr/bin/env bash
# Installs what the build needs, builds everything, builds the library and
# emulator tests again with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DMERVIX_WERROR=ON -DMERVIX_LIBRARY_ONLY=OFF -DMERVIX_SANITIZE=OFF
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DMERVIX_WERROR=ON -DMERVIX_SANITIZE=ON -DMERVIX_LIBRARY_ONLY=ON
cmake --build build-asan -j "$jobs"

status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
exit $status
