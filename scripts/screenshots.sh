#!/usr/bin/env bash
# Remakes the README's pictures: docs/overview.png (the Overview with a member
# disk selected), docs/smart.png (its S.M.A.R.T. window), docs/settings.png
# (the Settings page with the controller's firmware and a package chosen) and
# docs/raid.png (the RAID page during a create, its progress bar part way).
# The program runs against the emulator in process, so neither root nor FUSE
# is needed; it draws on a private Xvfb display, under openbox when that is
# installed.
#   scripts/screenshots.sh [OUTDIR [LANGID]]   (default docs/ and English;
#   BUILD_DIR the build folder; QT_SCALE_FACTOR is honoured)
# LANGID "all" makes the four pictures in each of the thirteen languages, in
# OUTDIR/<language folder>/ (OUTDIR/de-de/overview.png, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh
build=${BUILD_DIR:-build}
out=${1:-$root/docs}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target mervix-readme-shots -j "$(nproc)"

work=$(mktemp -d /tmp/mervix-shots.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, so the pictures do not depend on the desktop's theme,
# size or other windows.
display=
for n in $(seq 90 189); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
[ -n "$display" ] || { echo "screenshots: no free display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X${display#:}" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
if command -v openbox >/dev/null 2>&1; then
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  sleep 0.5
fi

# The program's own folders stay out of the user's.
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export LC_ALL=C.UTF-8
if [ "${2:-}" = all ]; then
  # One language id per folder of the skin's manifest.
  for pair in 0x0407:de-de 0x0409:en-us 0x0C0A:es-es 0x040C:fr-fr 0x040E:hu-hu \
    0x0410:it-it 0x0411:ja-jp 0x0412:ko-kr 0x0415:pl-pl 0x0419:ru-ru 0x041F:tr-tr \
    0x0804:zh-cn 0x0C04:zh-hk; do
    "$build"/bin/mervix-readme-shots "$out/${pair#*:}" "${pair%%:*}"
  done
else
  "$build"/bin/mervix-readme-shots "$out" ${2:+"$2"}
fi
echo "screenshots: written to $out"
