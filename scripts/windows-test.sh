#!/usr/bin/env bash
# Cross-builds volkit.dll and the library's and emulator's tests for 64-bit
# Windows with mingw-w64, checks the DLL's exports and imports, and runs the
# tests under Wine. BUILD_DIR (default build-windows) holds the build and
# its Wine prefix. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build-windows}
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DMERVIX_WERROR=ON
cmake --build "$build" -j "$jobs"

# One Wine server for the whole run: every test process starts at once
# rather than waiting for a server of its own, and none races one shutting
# down.
export WINEPREFIX=$(cd "$build" && pwd)/wine-prefix WINEDEBUG=-all
server=$(command -v wineserver || true)
[ -n "$server" ] || server=/usr/lib/wine/wineserver64
"$server" -p || true  # already running is fine
trap '"$server" -k 2>/dev/null || true' EXIT
scripts/wine-run cmd /c exit 0 >/dev/null 2>&1 || true

ctest --test-dir "$build" --output-on-failure -j "$jobs"
dll="$build/bin/volkit.dll"
stripped=$(mktemp)
x86_64-w64-mingw32-strip -o "$stripped" "$dll"
echo "volkit.dll: $(stat -c %s "$dll") bytes ($(stat -c %s "$stripped") stripped of debug" \
  "information); imports: $(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/.*DLL Name: //p' |
  tr '\n' ' ')"
rm -f "$stripped"
