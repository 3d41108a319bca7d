#!/usr/bin/env bash
# Longer runs of the crash-safety tests, beyond what CI spends on them.
#
#   scripts/crash_safety.sh soak [KILLS_PER_LAYOUT [ROUNDS]]
#       Runs the kill and two-process tests ROUNDS times (default 10), each
#       with KILLS_PER_LAYOUT kills per layout (default 500) and a fresh seed;
#       stops at the first failure, whose seed replays it. GTEST_FILTER
#       picks cases, e.g. GTEST_FILTER='*KillMidPass*'.
#   scripts/crash_safety.sh contrast [SECONDS]
#       Shows what the conversation lock prevents: two pass loops over the
#       same drives, one through the files and one through loop devices over
#       them (a node of its own, so a lock of its own). Prints each child's
#       passes, failed passes and the other's leftovers it repaired, and
#       whether the image came through unchanged. Needs root, FUSE and loop
#       devices.
#
# BUILD names the build folder (default build); it must hold
# volkit_crash_tests, volkit_pass_loop and volkit-emu.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
bin="$build/bin"

soak() {
    local kills=${1:-500} rounds=${2:-10}
    for ((i = 1; i <= rounds; i++)); do
        local seed=$(( (RANDOM << 30) ^ (RANDOM << 15) ^ RANDOM ))
        echo "round $i of $rounds: VOLKIT_CRASH_SEED=$seed VOLKIT_CRASH_KILLS=$kills"
        local out rc=0
        out=$(mktemp)
        VOLKIT_CRASH_SEED=$seed VOLKIT_CRASH_KILLS=$kills "$bin/volkit_crash_tests" >"$out" 2>&1 ||
            rc=$?
        grep -E '^\[ (figures|note) \]|^\[  (FAILED|PASSED)|Failure|first:' "$out" || true
        rm -f "$out"
        if [ "$rc" -ne 0 ]; then
            echo "failed: replay with VOLKIT_CRASH_SEED=$seed VOLKIT_CRASH_KILLS=$kills"
            return 1
        fi
    done
}

contrast() {
    local seconds=${1:-4}
    if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/fuse ] || [ ! -e /dev/loop-control ]; then
        echo "contrast needs root, /dev/fuse and loop devices" >&2
        return 2
    fi
    # Globals: the exit trap runs after this function has returned.
    dir=$(mktemp -d /var/tmp/volkit-contrast-XXXXXX) daemon="" loop=""
    cleanup() {
        [ -n "$loop" ] && losetup -d "$loop" || true
        if [ -n "$daemon" ]; then
            kill -TERM "$daemon" 2>/dev/null || true
            wait "$daemon" 2>/dev/null || true
        fi
        rm -rf "$dir"
    }
    trap cleanup EXIT
    mkdir "$dir/state" "$dir/mnt"
    "$bin/volkit-emu" --state "$dir/state" --mount "$dir/mnt" --loop --sample >"$dir/emu.out" &
    daemon=$!
    for _ in $(seq 100); do grep -q '^VOLKIT_DRIVES=' "$dir/emu.out" && break; sleep 0.1; done
    local emuLoops
    emuLoops=$(sed -n 's/^VOLKIT_DRIVES=//p' "$dir/emu.out" | tail -1)
    [ -n "$emuLoops" ] || { echo "volkit-emu did not start" >&2; return 1; }

    # An MBR disk whose sector 33 holds data (one partition, 2048 to the end
    # of 4 MiB), and a loop device over it.
    head -c $((4 << 20)) /dev/urandom >"$dir/disk.img"
    dd if=/dev/zero of="$dir/disk.img" bs=1 seek=446 count=64 conv=notrunc status=none
    printf '\x83' | dd of="$dir/disk.img" bs=1 seek=450 conv=notrunc status=none
    printf '\x00\x08\x00\x00\x00\x18\x00\x00' |
        dd of="$dir/disk.img" bs=1 seek=454 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$dir/disk.img" bs=1 seek=510 conv=notrunc status=none
    cp "$dir/disk.img" "$dir/disk.orig"
    loop=$(losetup --find --show --direct-io=on "$dir/disk.img")

    local files="$dir/disk.img" l
    for l in ${emuLoops//:/ }; do files+=":$(cat "/sys/block/${l#/dev/}/loop/backing_file")"; done
    local loops="$loop:$emuLoops"
    export VOLKIT_STATE_DIR="$dir/kept" VOLKIT_TRACE=2
    local lone
    lone=$(VOLKIT_DRIVES=$files "$bin/volkit_pass_loop" --passes 1 | sed -n 's/^pass 0 found \([0-9]*\).*/\1/p')
    echo "a lone process finds $lone controllers"
    VOLKIT_DRIVES=$files "$bin/volkit_pass_loop" --seconds "$seconds" >"$dir/files.out" &
    local child=$!
    VOLKIT_DRIVES=$loops "$bin/volkit_pass_loop" --seconds "$seconds" >"$dir/loops.out"
    wait "$child"
    local f
    for f in files loops; do
        echo "through the $f: $(grep -c '^pass ' "$dir/$f.out") passes," \
            "$(grep '^pass ' "$dir/$f.out" | grep -vc " found $lone ") found other than $lone," \
            "$(grep -c '^Leftover .*goes back' "$dir/$f.out") leftovers of the other repaired"
    done
    if cmp -s "$dir/disk.img" "$dir/disk.orig"; then
        echo "the image is unchanged"
    else
        echo "the image changed"
    fi
}

case "${1:-}" in
    soak) shift; soak "$@" ;;
    contrast) shift; contrast "$@" ;;
    *) sed -n '2,18p' "$0" >&2; exit 2 ;;
esac
