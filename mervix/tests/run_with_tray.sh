#!/usr/bin/env bash
# Runs a test binary on a private X display (Xvfb): first with no window
# manager at all (MERVIX_WM=none), then under openbox with no notification
# area, then with trayer as the tray host. The binary learns which from
# MERVIX_WM ("none" or "openbox") and MERVIX_TRAY_HOST ("none" or "trayer").
# MERVIX_TRAY_RUNS picks runs by name ("bare none trayer", the default);
# MERVIX_SCREEN sets the screen (default 1024x768x24). Where the display,
# the window manager or the tray host cannot start, it runs once offscreen
# with MERVIX_TRAY_MISSING saying why, so that its tray cases skip with that
# reason. Every process started here is stopped on every way out.
#   run_with_tray.sh TEST_BINARY [ARGS...]
set -uo pipefail
[ $# -ge 1 ] || {
    echo "usage: $0 TEST_BINARY [ARGS...]" >&2
    exit 2
}

work=$(mktemp -d)
pids=()
stop() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    pids=()
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Waits up to 10 s for a command to succeed while process $1 lives.
wait_for() {
    local pid=$1
    shift
    for _ in $(seq 100); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Qt would otherwise look for a tray on the session bus, or start a bus.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

# The fallback: one run offscreen, whose tray cases skip with the reason.
offscreen() {
    QT_QPA_PLATFORM=offscreen MERVIX_TRAY_HOST=none MERVIX_TRAY_MISSING="$1" "${cmd[@]}"
}
cmd=("$@")

missing=""
for tool in Xvfb openbox trayer; do
    command -v "$tool" >/dev/null 2>&1 || missing="${missing:+$missing, }$tool not installed"
done
if [ -n "$missing" ]; then
    offscreen "$missing"
    exit $?
fi

# Xvfb takes the first free display number itself and writes it once it
# accepts connections.
Xvfb -displayfd 3 -screen 0 "${MERVIX_SCREEN:-1024x768x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
if ! wait_for "${pids[0]}" test -s "$work/display"; then
    cat "$work/xvfb.log" >&2
    offscreen "Xvfb did not start"
    exit $?
fi
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb

runs=" ${MERVIX_TRAY_RUNS:-bare none trayer} "
status=0
if [[ $runs == *" bare "* ]]; then
    echo "== $DISPLAY with no window manager"
    MERVIX_WM=none MERVIX_TRAY_HOST=none "${cmd[@]}" || status=1
fi
export MERVIX_WM=openbox

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5
if ! kill -0 "${pids[1]}" 2>/dev/null; then
    cat "$work/openbox.log" >&2
    offscreen "openbox did not start"
    exit $?
fi

if [[ $runs == *" none "* ]]; then
    echo "== $DISPLAY under openbox, no notification area"
    MERVIX_TRAY_HOST=none "${cmd[@]}" || status=1
fi
[[ $runs == *" trayer "* ]] || exit $status

# The binary itself waits for the tray selection to be taken.
trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
    --transparent false >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 0.3
if kill -0 "${pids[2]}" 2>/dev/null; then
    echo "== $DISPLAY under openbox, trayer as the notification area"
    MERVIX_TRAY_HOST=trayer "${cmd[@]}" || status=1
else
    cat "$work/trayer.log" >&2
    echo "== trayer did not start"
    MERVIX_TRAY_HOST=none MERVIX_TRAY_MISSING="trayer did not start" "${cmd[@]}" || status=1
fi
exit $status
