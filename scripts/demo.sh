#!/usr/bin/env bash
# Builds everything and brings up the manager: starts the emulator's sample
# enclosure when the emulator is built and FUSE is usable, and runs mervix
# against its drives. Without a display it runs under Xvfb, saves a
# screenshot and prints its path.
#   scripts/demo.sh     (SCREENSHOT=FILE.png chooses the file, BUILD_DIR the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d /tmp/mervix-demo.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Each demo run gets its own lock folder, so a manager already running on
# this desktop does not make the demo's instance step aside.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

if [ -x "$build/bin/volkit-emu" ]; then
  mkdir -p "$work/state" "$work/mnt"
  "$build"/bin/volkit-emu --state "$work/state" --mount "$work/mnt" --sample >"$work/emu.out" 2>"$work/emu.err" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^VOLKIT_DRIVES=' "$work/emu.out" 2>/dev/null && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  if drives=$(grep -m1 '^VOLKIT_DRIVES=' "$work/emu.out"); then
    export VOLKIT_DRIVES="${drives#VOLKIT_DRIVES=}"
    echo "demo: sample enclosure at $VOLKIT_DRIVES"
  else
    echo "demo: the emulator did not start ($(tail -n1 "$work/emu.err" 2>/dev/null)); no enclosure"
  fi
else
  echo "demo: $build/bin/volkit-emu is not built yet; starting without an enclosure"
fi
# Without the emulator the library gets one drive that does not exist, so a
# demo never sends mailbox sectors to this machine's own disks.
export VOLKIT_DRIVES="${VOLKIT_DRIVES:-$work/no-enclosure}"

if [ -n "${DISPLAY:-}" ] && [ -z "${SCREENSHOT:-}" ]; then
  "$build"/bin/mervix
  exit 0
fi

shot=${SCREENSHOT:-$root/$build/mervix-demo.png}
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
"$build"/bin/mervix &
pids+=($!)
sleep 4
"$build"/bin/mervix-screenshot "$shot"
echo "demo: screenshot saved to $shot"
