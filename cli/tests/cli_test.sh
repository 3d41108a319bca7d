#!/usr/bin/env bash
# volkitctl against volkit-emu --sample over loop devices (the files of the
# mount folder when loop devices cannot be made), with the production
# library, as a user runs it. Needs root and /dev/fuse, as the daemon does.
#
# The sample enclosure: a RAID 1 on ports 0 and 1, a spare on port 2, a
# free disk on port 3, port 4 empty.
#
# usage: cli_test.sh VOLKITCTL VOLKIT_EMU SCHEMA_DIR CHECKER [GROUP...]
set -u

CTL=$1
EMU=$2
SCHEMAS=$3
CHECKER=$4
shift 4
GROUPS_WANTED=("$@")

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: the emulator daemon needs root (not root)"
  exit 77
fi
if [[ ! -r /dev/fuse || ! -w /dev/fuse ]]; then
  echo "SKIP: the emulator daemon needs /dev/fuse (missing)"
  exit 77
fi

WORK=$(mktemp -d /tmp/volkitctl-test.XXXXXX)
EMU_PID=
MNT=
FAILED=0
PASSED=0

stop_emu() {
  if [[ -n $EMU_PID ]]; then
    kill -TERM "$EMU_PID" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$EMU_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$EMU_PID" 2>/dev/null
    wait "$EMU_PID" 2>/dev/null
    EMU_PID=
  fi
  # A daemon that died leaves its loops and its mount behind.
  if [[ -n $MNT ]]; then
    local loop
    for loop in $(losetup -a 2>/dev/null | grep -F "($MNT/" | cut -d: -f1); do losetup -d "$loop"; done
    if grep -qF " $MNT " /proc/self/mountinfo; then umount -l "$MNT"; fi
  fi
}
cleanup() {
  stop_emu
  rm -rf "$WORK"
}
trap cleanup EXIT

# start_emu NAME: a fresh sample enclosure; sets VOLKIT_DRIVES and MNT.
start_emu() {
  stop_emu
  local name=$1 mode
  for mode in loop files; do
    local dir=$WORK/$name-$mode
    mkdir -p "$dir/state" "$dir/mnt"
    MNT=$dir/mnt
    local args=(--state "$dir/state" --mount "$MNT" --sample)
    [[ $mode == loop ]] && args+=(--loop)
    "$EMU" "${args[@]}" >"$dir/out" 2>"$dir/err" &
    EMU_PID=$!
    for _ in $(seq 200); do
      grep -q '^VOLKIT_DRIVES=' "$dir/out" 2>/dev/null && break
      kill -0 "$EMU_PID" 2>/dev/null || break
      sleep 0.1
    done
    local line
    line=$(grep -m1 '^VOLKIT_DRIVES=' "$dir/out" 2>/dev/null)
    if [[ -n $line ]]; then
      export VOLKIT_DRIVES=${line#VOLKIT_DRIVES=}
      if [[ $mode == files ]]; then return 0; fi
      local all_block=1 d
      IFS=: read -ra ds <<<"$VOLKIT_DRIVES"
      for d in "${ds[@]}"; do [[ -b $d ]] || all_block=0; done
      [[ $all_block == 1 ]] && return 0
    fi
    echo "emulator ($mode): $(cat "$dir/err")" >&2
    stop_emu
  done
  return 1
}

control() { printf '%s\n' "$1" >"$MNT/control" && head -n1 "$MNT/control"; }
# status EXPR: a Python expression over the emulator's status `s`.
status() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$MNT/status"; }
# The part of the status that a configuration changes.
layout() { status 'json.dumps([s["arrays"], [p and p.get("pages") for p in s["ports"]], s["next_array_number"]], sort_keys=True)'; }

pass() { PASSED=$((PASSED + 1)); echo "ok   $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL $1${2:+: $2}"; }
expect() {  # expect NAME CONDITION-RESULT(0/1) DETAIL
  if [[ $2 == 0 ]]; then pass "$1"; else fail "$1" "${3:-}"; fi
}

# run ARGS...: runs volkitctl; OUT, ERR, RC.
run() {
  "$CTL" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
  RC=$?
  OUT=$(cat "$WORK/out")
  ERR=$(cat "$WORK/err")
}

want() { [[ ${#GROUPS_WANTED[@]} -eq 0 ]] && return 0; local g; for g in "${GROUPS_WANTED[@]}"; do [[ $g == "$1" ]] && return 0; done; return 1; }

# ---------------------------------------------------------------- list
group_list() {
  start_emu list || { fail "list: emulator"; return; }
  run list
  expect "list: human output exits 0" $((RC != 0)) "rc=$RC $ERR"
  local serial0 serial3 cap
  serial0=$(status 's["ports"][0]["serial"].strip()')
  serial3=$(status 's["ports"][3]["serial"].strip()')
  grep -Eq "^ +0 +VK RAID1 Volume +RAID 1 +Normal +1862\.62GB +D1,D2 +D3$" <<<"$OUT"
  expect "list: the array row (name, level, state, capacity, members, spares)" $? "$OUT"
  grep -Eq "^ +0 +D1 .*$serial0 .* 1862\.62GB +member of 0$" <<<"$OUT"
  expect "list: a member disk row" $? "$OUT"
  grep -Eq "^ +2 +D3 .* spare of 0$" <<<"$OUT"
  expect "list: the spare disk row" $? "$OUT"
  grep -Eq "^ +3 +D4 .*$serial3 .* free$" <<<"$OUT"
  expect "list: the free disk row" $? "$OUT"
  grep -Eq "^ +4 +D5 .* empty$" <<<"$OUT"
  expect "list: the empty port row" $? "$OUT"
  grep -Eq "^Controller 0  serial $(status 's["chip"]["serial"]')  chip $(status 's["chip"]["chip_version"]')  firmware V0\.$(status '"%X-%X" % (s["chip"]["firmware_version"], s["chip"]["firmware_date"])')$" <<<"$OUT"
  expect "list: the controller line" $? "$OUT"

  VOLKIT_TRACE=1 run --json list
  expect "list --json: exits 0" $((RC != 0)) "rc=$RC"
  python3 "$CHECKER" "$SCHEMAS/list.schema.json" "$WORK/out" 2>"$WORK/check"
  expect "list --json: valid by list.schema.json, even with the trace on" $? "$(cat "$WORK/check")"
  python3 "$CHECKER" "$SCHEMAS/envelope.schema.json" "$WORK/out" 2>"$WORK/check"
  expect "list --json: valid by envelope.schema.json" $? "$(cat "$WORK/check")"
  grep -q "InitAllController enter" <<<"$ERR"
  expect "list --json: the trace goes to standard error, unchanged" $? "$ERR"
  python3 - "$WORK/out" "$MNT/status" <<'EOF'
import json, sys
doc = json.load(open(sys.argv[1])); s = json.load(open(sys.argv[2]))
c = doc["controllers"][0]
a = c["arrays"][0]
unit = 32 * 1024 * 1024
assert doc["volkitctl"]["exit_status"] == 0, doc["volkitctl"]
assert c["serial"] == s["chip"]["serial"], (c["serial"], s["chip"]["serial"])
assert a["capacity_bytes"] == s["arrays"][0]["capacity"] * unit, a
assert a["members"] == [0, 1] and a["spares"] == [2], a
assert [d["role"] for d in c["disks"]] == ["member", "member", "spare", "free", "empty"], c["disks"]
for d in c["disks"][:4]:
    assert d["serial"] == s["ports"][d["port"]]["serial"].strip(), d
    assert d["size_bytes"] == s["ports"][d["port"]]["size_units"] * unit, d
EOF
  expect "list --json: values match the emulator's state (sizes in bytes)" $?
}

# ---------------------------------------------------------------- smart
group_smart() {
  start_emu smart || { fail "smart: emulator"; return; }
  run smart 0
  expect "smart of a member: exits 0" $((RC != 0)) "rc=$RC $ERR"
  grep -Eq "^5 +Reallocated Sector Count +100 +100 +10 +0 +-$" <<<"$OUT"
  expect "smart: attribute 5 with its name, value, worst, threshold, raw" $? "$OUT"
  grep -Eq "^Temperature: $(status 's["ports"][0]["smart"]["temperature"]')℃$" <<<"$OUT"
  expect "smart: the temperature" $? "$OUT"
  run --json smart 1
  python3 "$CHECKER" "$SCHEMAS/smart.schema.json" "$WORK/out" 2>"$WORK/check"
  expect "smart --json: valid by smart.schema.json" $? "$(cat "$WORK/check")"
  control "smart 0 reallocated 2000" >/dev/null
  run smart 0
  grep -Eq "^5 +Reallocated Sector Count +1 +.* FAILING$" <<<"$OUT" && [[ $RC == 16 ]]
  expect "smart: a value at its threshold is marked and sets bit 16" $? "rc=$RC $OUT"
}

# ------------------------------------------------ exit bits and bad input
# A table: name | arguments | setup control line | expected status | message pattern
EXIT_CASES=(
  "healthy list|list||0|"
  "degraded array|list|unplug 1;unplug 2|8|"
  "failing disk|smart 3|smart 3 reallocated 5000|16|"
  "broken array seen by monitor --oneshot|monitor --oneshot|unplug 0;unplug 1|8|"
  "no controller|--drives @BLANK@ list||2|no controller found"
  "controller index without a controller|-c 3 list||2|controller 3 not found"
  "empty port|smart 4||2|port 4 holds no disk"
  "layout the controller refuses (a JBOD of one disk)|create JBOD --disks 3 --yes||4|shows no new array"
)

BAD_CASES=(
  "unknown command|frobnicate|1|unknown command: frobnicate"
  "unknown option|list --frob|1|--frob"
  "unknown global option|--frob list|1|--frob"
  "port out of range|smart 5|1|PORT: Value 5 not in range 0 to 4"
  "negative port|smart -1|1|"
  "port that is no number|smart one|1|PORT"
  "controller index out of range|-c 8 list|1|--controller: Value 8 not in range 0 to 7"
  "array index out of range|delete 5 --yes|1|ARRAY: Value 5 not in range 0 to 4"
  "level that does not exist|create RAID7 --disks 3,4 --yes|1|no such RAID level: RAID7"
  "disk count that does not fit the level|create RAID5 --disks 3 --yes|1|the number of disks does not fit the level"
  "disk that is not free|create RAID0 --disks 2,3 --yes|1|a chosen disk is not free"
  "name too long|create JBOD --disks 3 --name ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456 --yes|1|name is longer than 31"
  "missing --disks|create RAID0|1|--disks is required"
  "array that is not there|delete 3 --yes|1|no array 3"
  "spare of a disk that is not free|spare add 0 --array 0 --yes|1|the disk is not free"
  "spare removal of a disk that is no spare|spare remove 3 --array 0 --yes|1|no spare of that array"
  "identify with a bad state|identify 0 blink|1|STATE"
  "rebuild priority out of range|rebuild-priority 0 9|1|LEVEL"
  "standby timer out of range|standby 0 70000|1|MINUTES"
  "firmware file missing|firmware update /nonexistent/fw.bin --yes|1|cannot be opened"
  "firmware file empty|firmware update @EMPTY@ --yes|1|too short"
  "firmware file enormous|firmware update @HUGE@ --yes|1|too large"
  "firmware file for another controller|firmware update @OTHER@ --yes|1|was not built for controller 0"
  "destructive command without --yes off a terminal|delete 0|1|refused without --yes"
  "VOLKIT_DRIVES pointing at nothing|--drives /nonexistent/disk list|2|drive /nonexistent/disk: No such file"
  "VOLKIT_DRIVES naming no drive|--drives : list|2|VOLKIT_DRIVES names no drive"
)

group_exit_bits() {
  local row name args setup want pattern line
  for row in "${EXIT_CASES[@]}"; do
    IFS='|' read -r name args setup want pattern <<<"$row"
    start_emu exit || { fail "exit bits: emulator"; return; }
    IFS=';' read -ra lines <<<"$setup"
    for line in "${lines[@]}"; do [[ -n $line ]] && control "$line" >/dev/null; done
    truncate -s 1M "$WORK/blank.img"
    args=${args//@BLANK@/$WORK/blank.img}
    # shellcheck disable=SC2086
    run $args
    [[ $RC == "$want" ]] && { [[ -z $pattern ]] || grep -qF -- "$pattern" <<<"$ERR"; }
    expect "exit status: $name is $want" $? "rc=$RC err=$ERR"
    # shellcheck disable=SC2086
    run --json $args
    python3 - "$WORK/out" "$want" <<'EOF' 2>"$WORK/check"
import json, sys
text = open(sys.argv[1]).read()
docs = [json.loads(l) for l in text.splitlines() if l.strip()] if text.lstrip().startswith('{"') else [json.loads(text)]
if "volkitctl" in docs[0]:
    assert docs[0]["volkitctl"]["exit_status"] == int(sys.argv[2]), docs[0]["volkitctl"]
EOF
    expect "exit status: $name, --json gives the same status and valid JSON" $(( $? != 0 || RC != want )) "rc=$RC $(cat "$WORK/check")"
  done
}

group_bad_input() {
  start_emu bad || { fail "bad input: emulator"; return; }
  : >"$WORK/empty.bin"
  truncate -s 64M "$WORK/huge.bin"
  python3 - "$WORK/other.bin" <<'EOF'
import sys
b = bytearray(4096)
b[0:2] = (0x197B).to_bytes(2, "little"); b[3] = 0x32
b[96:96 + 13] = b"not this chip"
open(sys.argv[1], "wb").write(b)
EOF
  local before row name args want pattern
  before=$(layout)
  for row in "${BAD_CASES[@]}"; do
    IFS='|' read -r name args want pattern <<<"$row"
    args=${args//@EMPTY@/$WORK/empty.bin}
    args=${args//@HUGE@/$WORK/huge.bin}
    args=${args//@OTHER@/$WORK/other.bin}
    # shellcheck disable=SC2086
    VOLKIT_TRACE=1 run $args
    local lines
    lines=$(grep -c . <<<"$(grep '^volkitctl: ' <<<"$ERR")")
    [[ $RC == "$want" && $lines == 1 ]] && { [[ -z $pattern ]] || grep -qF -- "$pattern" <<<"$ERR"; }
    expect "bad input: $name gives status $want and one message" $? "rc=$RC err=$ERR"
    [[ $(layout) == "$before" ]]
    expect "bad input: $name changes nothing on the enclosure" $?
    if [[ $want == 1 && $name != *"not free"* && $name != *"no spare"* && $name != *"not there"* &&
          $name != *"fit the level"* && $name != *"too long"* && $name != *firmware* && $name != *terminal* ]]; then
      ! grep -q "InitAllController enter" <<<"$OUT$ERR"
      expect "bad input: $name is refused before the library talks to a drive" $?
    fi
  done
}

# ---------------------------------------------- create, delete, spare
group_raid() {
  start_emu raid || { fail "raid: emulator"; return; }
  local before
  before=$(layout)
  run create RAID0 --disks 3 --dry-run
  expect "create --dry-run: one disk is refused for RAID 0" $((RC != 1))
  control "unplug 4" >/dev/null 2>&1
  run spare remove 2 --array 0 --dry-run
  grep -q "Would send SetSpareDisk mode 2" <<<"$OUT" && [[ $RC == 0 && $(layout) == "$before" ]]
  expect "spare remove --dry-run prints the request and sends nothing" $? "rc=$RC $OUT"
  run spare remove 2 --array 0 --yes
  [[ $RC == 0 && $(status 's["ports"][2]["pages"][0]["kind"]') != 3 ]]
  expect "spare remove: the emulator's disk is no spare any more" $? "rc=$RC $ERR"
  before=$(layout)
  run create raid0 --disks 2,3 --name "CLI Stripe" --dry-run
  grep -q "Would send ConfigRaid mode 1" <<<"$OUT" && grep -q "member 1: port 3" <<<"$OUT" &&
    [[ $RC == 0 && $(layout) == "$before" ]]
  expect "create --dry-run prints the request and the emulator saw no configuration" $? "rc=$RC $OUT"
  run --json create raid0 --disks 2,3 --name "CLI Stripe" --dry-run
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); r=d["request"]; assert d["dry_run"] and r["mode"]==1 and [m["port"] for m in r["arrays"][0]["members"]]==[2,3] and r["arrays"][0]["volume_name"]=="CLI Stripe", d' "$WORK/out"
  expect "create --dry-run --json holds the request" $?
  run create raid0 --disks 2,3 --name "CLI Stripe" --yes
  [[ $RC == 0 ]] && [[ $(status '[a["name"] for a in s["arrays"] if a and a["level"] == 0 and sorted(m["port"] for m in a["members"]) == [2, 3]]') == "['CLI Stripe']" ]]
  expect "create --yes: the emulator holds the new RAID 0 of ports 2 and 3, named" $? "rc=$RC $ERR"
  run list
  grep -Eq "^ +1 +CLI Stripe +RAID 0 +Normal " <<<"$OUT"
  expect "list after create shows the new array" $? "$OUT"
  before=$(layout)
  run delete 1 --dry-run
  [[ $RC == 0 && $(layout) == "$before" ]] && grep -q "Would send ConfigRaid mode 2" <<<"$OUT"
  expect "delete --dry-run sends nothing" $? "rc=$RC $OUT"
  run delete 1 --yes
  [[ $RC == 0 && $(status 'sum(1 for a in s["arrays"] if a)') == 1 ]]
  expect "delete --yes: the emulator holds only the first array" $? "rc=$RC $ERR"
  run spare add 2 --array 0 --yes
  [[ $RC == 0 && $(status 's["ports"][2]["pages"][0]["kind"]') == 3 ]]
  expect "spare add: the emulator's disk is the array's spare again" $? "rc=$RC $ERR"
}

# ---------------------------------------------- the simple commands
group_simple() {
  start_emu simple || { fail "simple: emulator"; return; }
  control "button" >/dev/null
  run mute
  [[ $RC == 0 && $(status 's["chip"]["buzzer_muted"]') == True ]]
  expect "mute: the buzzer is muted" $? "rc=$RC $ERR"
  local lights
  lights=$(status 's["chip"]["lights"]')
  "$CTL" identify 1 on --seconds 2 >"$WORK/id.out" 2>&1 &
  local id=$!
  local blinking=1
  for _ in $(seq 30); do [[ $(status 's["chip"]["lights"][2:4]') == 0a ]] && { blinking=0; break; }; sleep 0.1; done
  expect "identify 1 on --seconds 2: light 1 blinks meanwhile" $blinking "$(status 's["chip"]["lights"]')"
  wait $id
  RC=$?
  [[ $RC == 0 && $(status 's["chip"]["lights"]') == "$lights" ]]
  expect "identify 1 on --seconds 2: then every light is as before" $? "rc=$RC $(status 's["chip"]["lights"]') $(cat "$WORK/id.out")"
  run identify 1 on
  [[ $RC == 0 && $(status 's["chip"]["lights"][2:4]') == 0a ]]
  expect "identify 1 on: light 1 blinks" $? "rc=$RC $(status 's["chip"]["lights"]')"
  run identify 1 off
  [[ $RC == 0 && $(status 's["chip"]["lights"][2:4]') != 0a ]] && grep -q "known only to the process" <<<"$ERR"
  expect "identify 1 off from another process: light 1 stops, with a warning" $? "rc=$RC $(status 's["chip"]["lights"]') $ERR"
  run rebuild-priority 0 3
  [[ $RC == 0 && $(status 's["arrays"][0]["priority_bits"]') == 16 ]]
  expect "rebuild-priority 0 3: the array's priority is level 3" $? "rc=$RC"
  run standby 0 30
  [[ $RC == 0 && $(status 's["arrays"][0]["standby_timer"]') == 30 ]]
  expect "standby 0 30: the array's timer" $? "rc=$RC"
  run standby 2 30
  expect "standby of an array that is not there: status 2" $((RC != 2)) "rc=$RC"
}

# ---------------------------------------------- firmware
group_firmware() {
  start_emu firmware || { fail "firmware: emulator"; return; }
  run firmware info
  grep -q "version      V0.$(status '"%X-%X" % (s["chip"]["firmware_version"], s["chip"]["firmware_date"])')" <<<"$OUT"
  expect "firmware info: the version as the window shows it" $? "$OUT"
  python3 - "$MNT/status" "$WORK/fw.bin" <<'EOF'
import json, sys
s = json.load(open(sys.argv[1]))["chip"]
b = bytearray((i * 7 + 3) & 0xFF for i in range(3000))
def put(at, v, n): b[at:at + n] = v.to_bytes(n, "little")
put(0, 0x197B, 2); b[2] = s["chip_version"]; b[3] = 0x32
b[4] = (bytes.fromhex(s["feature_bytes"])[0] & 3) | 0x0C
b[5] = 0; b[6] = 0; b[7] = 0x8F; b[11] = 0xE0; put(14, 0, 2)
put(16, 0x140, 2); put(18, 0x2501, 2); put(92, s["vendor"], 4)
ident = s["id_string0"].encode()[:32]
b[96:128] = ident + bytes(32 - len(ident))
# The identity the controller reports once it runs the package.
b[128:160] = b"volkitctl test".ljust(32, b"\0")
put(248, 0xFFFFFFFF, 4)
open(sys.argv[2], "wb").write(b)
EOF
  local before
  before=$(status 's["chip"]["firmware_version"]')
  run firmware update "$WORK/fw.bin" --dry-run
  [[ $RC == 0 && $(status 's["chip"]["firmware_version"]') == "$before" ]] && grep -q "Would write 3000 bytes" <<<"$OUT"
  expect "firmware update --dry-run: checked, nothing written" $? "rc=$RC $OUT $ERR"
  # SIGINT and SIGTERM while it writes: a half-written bank is worse than
  # waiting, so the update goes on to its end.
  "$CTL" firmware update "$WORK/fw.bin" --yes >"$WORK/out" 2>"$WORK/err" </dev/null &
  local fw=$!
  for _ in $(seq 50); do grep -q '^progress [1-9]' "$WORK/err" && break; sleep 0.1; done
  kill -INT $fw
  kill -TERM $fw
  wait $fw
  RC=$?
  OUT=$(cat "$WORK/out")
  ERR=$(cat "$WORK/err")
  expect "firmware update: succeeds, though SIGINT and SIGTERM came while it wrote" $((RC != 0)) "rc=$RC $ERR"
  [[ $(grep -c '^progress [0-9]*%$' <<<"$ERR") -ge 3 && $(grep '^progress' <<<"$ERR" | tail -n1) == "progress 100%" ]]
  expect "firmware update: plain percentage lines off a terminal, ending at 100%" $? "$ERR"
  [[ $(status 's["chip"]["firmware_version"]') == 320 ]]
  expect "firmware update: the controller runs the new package" $? "$(status 's["chip"]')"
  python3 -c '
import sys
p = [int(l[9:-1]) for l in sys.argv[1].splitlines() if l.startswith("progress ")]
assert p == sorted(p), p' "$ERR"
  expect "firmware update: the percentage never goes back" $?
  grep -q "succeeded" <<<"$OUT"
  expect "firmware update: says the result" $? "$OUT"
}

# ---------------------------------------------- monitor
group_monitor() {
  start_emu monitor || { fail "monitor: emulator"; return; }
  run monitor --oneshot
  [[ $RC == 0 && -z $OUT ]]
  expect "monitor --oneshot on a healthy enclosure: no event, status 0" $? "rc=$RC $OUT $ERR"
  # Without the spare, a pulled member leaves the RAID 1 degraded.
  run spare remove 2 --array 0 --yes
  cat >"$WORK/hook" <<EOF
#!/bin/sh
printf '%s|%s|%s|%s|%s|%s\n' "\$1" "\$2" "\$3" "\$VOLKIT_EVENT" "\$VOLKIT_DISK_SERIAL" "\$VOLKIT_ARRAY_NAME" >>"$WORK/hook.log"
[ "\$1" = DiskRemoved ] && exit 3
exit 0
EOF
  chmod +x "$WORK/hook"
  : >"$WORK/hook.log"
  "$CTL" monitor --interval 0.3 --program "$WORK/hook" >"$WORK/mon.out" 2>"$WORK/mon.err" &
  local mon=$!
  sleep 1.5
  local serial1
  serial1=$(status 's["ports"][1]["serial"].strip()')
  control "unplug 1" >/dev/null
  for _ in $(seq 50); do grep -q DegradedArray "$WORK/mon.out" && break; sleep 0.2; done
  # SIGUSR1: a pass at once, with nothing new to say.
  kill -USR1 $mon
  sleep 0.5
  kill -TERM $mon
  local ended=1
  for _ in $(seq 50); do kill -0 $mon 2>/dev/null || { ended=0; break; }; sleep 0.1; done
  wait $mon
  local rc=$?
  expect "monitor: SIGTERM ends it cleanly" $((ended != 0 || rc != 0)) "rc=$rc"
  grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]+.* DiskRemoved controller 0 array 0 disk 1: Disk\($serial1\): Hard drive" "$WORK/mon.out"
  expect "monitor: unplug is DiskRemoved with the window's text" $? "$(cat "$WORK/mon.out")"
  grep -Eq " DegradedArray controller 0 array 0 disk 1: .*RAID degraded" "$WORK/mon.out"
  expect "monitor: and DegradedArray" $? "$(cat "$WORK/mon.out")"
  grep -qx "DiskRemoved|0|1|DiskRemoved|$serial1|VK RAID1 Volume" "$WORK/hook.log" && grep -qx "DegradedArray|0|1|DegradedArray|$serial1|VK RAID1 Volume" "$WORK/hook.log"
  expect "monitor --program: gets the event, the array and the disk, and VOLKIT_* details" $? "$(cat "$WORK/hook.log")"
  grep -q "exit status 3" "$WORK/mon.err"
  expect "monitor --program: a failing program is logged and the monitor goes on" $? "$(cat "$WORK/mon.err")"

  run monitor --oneshot
  grep -q " DegradedArray controller 0 array 0" <<<"$OUT" && [[ $RC == 8 ]]
  expect "monitor --oneshot reports the degraded array, status 8" $? "rc=$RC $OUT"
  run --json monitor --oneshot
  python3 -c 'import json,sys; e=[json.loads(l) for l in open(sys.argv[1])]; assert e and e[0]["event"]=="DegradedArray" and e[0]["array"]==0, e' "$WORK/out"
  expect "monitor --oneshot --json: one JSON object per event" $?

  # A program that hangs is killed after its time.
  printf '#!/bin/sh\nsleep 30\n' >"$WORK/hang"
  chmod +x "$WORK/hang"
  local t0=$SECONDS
  run monitor --oneshot --program "$WORK/hang" --program-timeout 1
  [[ $RC == 8 && $((SECONDS - t0)) -lt 10 ]] && grep -q "killed after" <<<"$ERR"
  expect "monitor --program that hangs is killed, the pass finishes" $? "rc=$RC $ERR"
}

for g in list smart exit_bits bad_input raid simple firmware monitor; do
  want "$g" && "group_$g"
done
stop_emu
echo "$PASSED passed, $FAILED failed"
[[ $FAILED == 0 ]]
