#!/usr/bin/env bash
# Builds everything and brings up the manager: starts the emulator's sample
# enclosure when the emulator is built and FUSE is usable, and runs mervix
# against its drives. Without a display it runs under Xvfb, saves a
# screenshot, then pulls disks through the emulator's control file, saves a
# second screenshot with the warning box and prints the new log lines.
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
# And its own event log, so the user's log is neither read nor written.
export XDG_DATA_HOME="$work/data"
log="$XDG_DATA_HOME/DedazidIvorAduzevi/log"
control=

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
    control="$work/mnt/control"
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
  if [ -n "$control" ]; then
    echo "demo: pull a disk while mervix runs with: echo \"unplug 1\" > $control"
    echo "demo: (the spare in port 2 takes over; pull it first, \"unplug 2\", for a degraded array)"
  fi
  "$build"/bin/mervix
  exit 0
fi

# Waits until the log holds $1 lines (each pass is 8 s apart); false after 20 s.
log_lines() { if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi; }
wait_log() {
  for _ in $(seq 100); do
    [ "$(log_lines)" -ge "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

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
[ -n "$control" ] || exit 0

# The sample's spare takes over a pulled member and the array rebuilds,
# which is logged without a pop-up. So the spare goes first; then pulling
# disk 1 leaves the array degraded, and a warning box follows the log entry
# 2 seconds after the pass that saw it.
before=$(log_lines)
echo "unplug 2" >"$control"
wait_log $((before + 1)) || echo "demo: no log entry for the spare within 20 s"
echo "unplug 1" >"$control"
if wait_log $((before + 2)); then
  sleep 3
else
  echo "demo: no log entry for disk 1 within 20 s"
fi
pulled="${shot%.png}-pulled.png"
"$build"/bin/mervix-screenshot "$pulled"
echo "demo: new log lines:"
{ tail -n "+$((before + 1))" "$log" 2>/dev/null || true; } | tr -d '\r' | sed 's/^/  /'
echo "demo: screenshots saved to $shot and $pulled (the second after disks 2 and 1 were pulled)"
