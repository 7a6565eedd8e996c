#!/usr/bin/env bash
# rizozu-cli as a user runs it: output, messages and exit codes.
# Usage: cli_test.sh CLI CASE [DEMO_UNIT]
set -uo pipefail
cli=$1
case_name=$2
demo_unit=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
unset RIZOZU_DONGLE RIZOZU_TRACE

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_output() {  # expected text, then the command
  local expected=$1
  shift
  local out
  out=$("$@" 2>&1) || fail "exit $? from: $*"$'\n'"$out"
  [ "$out" = "$expected" ] || fail "output of: $*"$'\n'"--- got:"$'\n'"$out"$'\n'"--- wanted:"$'\n'"$expected"
}
expect_failure() {  # exit code, expected stderr, then the command
  local code=$1 expected=$2
  shift 2
  local out rc
  out=$("$@" 2>&1)
  rc=$?
  [ "$rc" = "$code" ] || fail "exit $rc (wanted $code) from: $*"$'\n'"$out"
  [ "$out" = "$expected" ] || fail "message of: $*"$'\n'"--- got:"$'\n'"$out"$'\n'"--- wanted:"$'\n'"$expected"
}
tab=$'\t'

case $case_name in
identify-portable)
  RIZOZU_DONGLE=virtual:portable expect_output "type: 2 (portable)
dataflash size: 8388608
slot size: 264192
page size: 1024
slot count: 31
firmware version: 0x82" "$cli" identify
  ;;
identify-no-dongle)
  # No dongle is attached to a test machine: the real backend finds no device.
  out=$("$cli" --dongle ftdi identify 2>&1)
  rc=$?
  [ $rc -ne 0 ] || fail "identify without a dongle succeeded"
  [ "$(head -n1 <<<"$out")" = "No USB devices found!" ] || fail "message: $out"
  ;;
identify-failures)
  expect_failure 1 "Programmer not Communicating
Check Battery" "$cli" --dongle virtual:single,fault=flat-battery,clock=virtual identify
  expect_failure 4 "Programmer Needs Firmware update
Press OK to Update" "$cli" --dongle virtual:8way,version=10,clock=virtual identify
  # A dongle the user may not open: the message names the udev rule and how to install it.
  expect_failure 1 "No USB Dongle available
No permission to use the USB dongle. Install the udev rule 70-rizozu-dongle.rules (the Debian package puts it in /usr/lib/udev/rules.d; from the sources, data/) and plug the dongle in again:
  sudo cp 70-rizozu-dongle.rules /etc/udev/rules.d/
  sudo udevadm control --reload-rules" "$cli" --dongle virtual:portable,fault=no-permission identify
  expect_failure 2 "unknown dongle 'usb3'; use one of:
  ftdi, ftdi:SERIAL or ftdi:usb=BUS:ADDRESS
  virtual:TYPE[,key=value...] with TYPE single, 8way or portable" "$cli" --dongle usb3 identify
  ;;
list)
  # 10010305 is a later silicon revision of the ATSAMD21G18A (10010005); 10030005 names no part.
  expect_output "1${tab}0${tab}2048${tab}001 Motor board${tab}motor.hex${tab}ATSAMD21G18A" \
    "$cli" --dongle "virtual:single,image=$here/unit-single.hex,clock=virtual" list
  for type in 8way portable; do
    pages=$([ $type = 8way ] && echo 1024 || echo 258)
    expect_output "1${tab}0${tab}${pages}${tab}001 Motor board${tab}motor.hex${tab}ATSAMD21G18A
2${tab}${pages}${tab}${pages}${tab}002 Sensor${tab}sensor.hex${tab}ATSAMD21G18A
3${tab}$((2 * pages))${tab}${pages}${tab}003 Keypad${tab}keys.hex${tab}10030005" \
      "$cli" --dongle "virtual:$type,image=$here/unit-$type.hex,clock=virtual" list
  done
  expect_output "the programmer holds no programs" "$cli" --dongle virtual:portable,clock=virtual list
  # The device's name as the window shows it, and its identity word.
  expect_output '[{"number": 1, "start_page": 0, "page_count": 2048, "description": "001 Motor board", "file_name": "motor.hex", "device": "ATSAMD21G18A", "device_id": "10010305"}]' \
    "$cli" --dongle "virtual:single,image=$here/unit-single.hex,clock=virtual" list --json
  expect_output '{"type": 1, "type_name": "8-way", "dataflash_size": 4194304, "slot_size": 524288, "page_size": 512, "slot_count": 8, "firmware_version": 193}' \
    "$cli" --dongle virtual:8way,clock=virtual identify --json
  ;;
erase)
  expect_failure 3 "Are you sure you want to erase ALL programs? no" \
    "$cli" --dongle virtual:single erase
  expect_failure 1 "Are you sure you want to erase ALL programs? yes
Erase Failed" "$cli" --dongle virtual:portable,fault=erase@2,clock=virtual erase --yes
  expect_failure 4 "Are you sure you want to erase ALL programs? yes
Programmer Needs Firmware update
Press OK to Update" "$cli" --dongle virtual:8way,version=10,clock=virtual erase --yes
  # A state that cannot be saved (its folder's parent is a file, even for root) fails the erase.
  touch "$work/file"
  expect_failure 1 "Are you sure you want to erase ALL programs? yes
USB dongle could not be closed - General IO error...
The virtual programmer's state could not be saved in $work/file/state/programmer.state; its changes are lost." \
    "$cli" --dongle "virtual:single,state=$work/file/state,clock=virtual" erase --yes
  state=$work/state
  spec="virtual:single,state=$state,clock=virtual"
  "$cli" --dongle "virtual:single,state=$state,image=$here/unit-single.hex,clock=virtual" list >/dev/null ||
    fail "seeding the programmer"
  [ -n "$("$cli" --dongle "$spec" list)" ] || fail "the state kept no program"
  expect_output "Are you sure you want to erase ALL programs? yes
Programmer Erased" "$cli" --dongle "$spec" erase --yes
  expect_output "the programmer holds no programs" "$cli" --dongle "$spec" list
  ;;
manual)
  # Every command --help lists has its entry in the manual page, and so has every exit status.
  manual=$here/../../data/rizozu-cli.1
  commands() { "$cli" "$@" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z]\+\) .*/\1/p'; }
  names=""
  for command in $(commands); do
    subcommands=$(commands "$command")
    names+=$([ -z "$subcommands" ] && echo "$command" || sed "s/^/$command /" <<<"$subcommands")$'\n'
  done
  [ "$(wc -l <<<"$names")" -gt 5 ] || fail "commands read from --help: $names"
  while read -r name; do
    [ -z "$name" ] || grep -qE "^\.B[RI]? \"?$name( |\"|$)" "$manual" || fail "the manual page lacks $name"
  done <<<"$names"
  for status in 0 1 2 3 4; do
    sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' "$manual" | grep -qx "\.B $status" ||
      fail "the manual page lacks exit status $status"
  done
  ;;
dongles)
  expect_output "virtual:portable,state=$work/a	MTL	Dual RS232	virtual programmer, state in $work/a" \
    "$cli" --dongle "virtual:portable,state=$work/a" dongles
  expect_output "no dongle is attached" "$cli" --dongle virtual:single,fault=no-usb dongles
  expect_failure 2 "ftdi:usb=1: usb= takes BUS:ADDRESS, e.g. usb=1:5" "$cli" --dongle ftdi:usb=1 dongles
  ;;
side-by-side)
  # Two virtual programmers, each with its own state folder, driven at the same time.
  export XDG_RUNTIME_DIR=$work/run
  mkdir -p "$XDG_RUNTIME_DIR"
  a="virtual:portable,state=$work/a"
  b="virtual:8way,state=$work/b"
  "$cli" --dongle "$a,image=$here/unit-portable.hex" list >"$work/a.out" 2>&1 &
  first=$!
  "$cli" --dongle "$b,image=$here/unit-8way.hex" list >"$work/b.out" 2>&1 ||
    fail "the second programmer: $(cat "$work/b.out")"
  wait $first || fail "the first programmer: $(cat "$work/a.out")"
  [ "$(grep -c sensor.hex "$work/a.out" "$work/b.out")" = "$work/a.out:1
$work/b.out:1" ] || fail "each programmer lists its own programs"
  # One programmer held by another command does not keep the other waiting.
  lock_a=$(ls "$XDG_RUNTIME_DIR"/rizozu-dongle-virtual-*_a.lock)
  # The holder lets go only when told, so a slow build cannot outlast it.
  flock "$lock_a" sh -c 'while [ ! -e "$0" ]; do sleep 0.05; done' "$work/release" &
  sleep 0.2
  RIZOZU_DONGLE_WAIT=0 "$cli" --dongle "$b,clock=virtual" erase --yes >/dev/null ||
    fail "the free programmer waited for the held one"
  expect_output "the programmer holds no programs" "$cli" --dongle "$b,clock=virtual" list
  # The held one refuses a second command once the wait is over, and within it waits its turn.
  expect_failure 1 "The virtual programmer in $work/a is in use by another rizozu command or window (waited 0 s); try again when it has finished." \
    env RIZOZU_DONGLE_WAIT=0 "$cli" --dongle "$a,clock=virtual" list
  (sleep 1 && touch "$work/release") &
  [ "$("$cli" --dongle "$a,clock=virtual" list | wc -l)" = 3 ] || fail "waiting for the lock"
  ;;
update-firmware)
  state=$work/state
  spec="virtual:portable,state=$state,clock=virtual"
  expect_failure 4 "Programmer Needs Firmware update
Press OK to Update" "$cli" --dongle "virtual:portable,version=0x70,state=$state,clock=virtual" identify
  expect_output "Programming... New Configuration File
Updating programmer... Opening Hardware
New Firmware version is 0x82
Updating programmer... Erasing Firmware File
Updating programmer... Programming Fuses
Updating programmer... Programming Firmware File
Updating programmer... Verifying Firmware File
Updating programmer... Closing Hardware
Programming... Completed!
Now reading Programmer" "$cli" --dongle "$spec" update-firmware --force
  identified="type: 2 (portable)
dataflash size: 8388608
slot size: 264192
page size: 1024
slot count: 31
firmware version: 0x82"
  expect_output "$identified" "$cli" --dongle "$spec" identify
  expect_output "$identified" "$cli" --dongle "$spec" identify
  expect_output "programmer firmware is up to date (version 0x82)" "$cli" --dongle "$spec" update-firmware
  # Without --force the update runs when identification asks for it.
  out=$("$cli" --dongle "virtual:single,fault=no-firmware,state=$work/missing,clock=virtual" \
    update-firmware 2>&1) || fail "update of a programmer without firmware: $out"
  [ "$(head -n2 <<<"$out")" = "Programmer Needs Firmware update
Programming... New Configuration File" ] || fail "update without firmware said: $out"
  expect_output "firmware version: 0xC1" \
    sh -c "\"$cli\" --dongle virtual:single,state=$work/missing,clock=virtual identify | tail -n1"
  expect_failure 1 "Programming... New Configuration File
Unable to read correct device signature
Closing..." "$cli" --dongle virtual:single,fault=wrong-signature,clock=virtual update-firmware --force
  expect_failure 1 "Programmer not Communicating
Check Battery" "$cli" --dongle virtual:single,fault=flat-battery,clock=virtual update-firmware
  ;;
unit)
  # Copy, delete, erase and load back on a programmer whose state lives in a folder.
  state=$work/state
  spec="virtual:portable,state=$state,clock=virtual"
  "$cli" --dongle "$spec,image=$demo_unit" list >/dev/null || fail "seeding the programmer"
  listed=$("$cli" --dongle "$spec" list)
  [ "$(wc -l <<<"$listed")" = 3 ] || fail "the demo unit holds no three programs: $listed"
  expect_output "This Operation can take up to 20 minutes

Do you want to continue? yes
Programmer Copied successfully
$work/unit.prg" "$cli" --dongle "$spec" copy "$work/unit.prg"
  expect_failure 3 "Are you sure you want to delete entry 2 no" "$cli" --dongle "$spec" delete 2
  expect_failure 2 "no program 4 on the programmer (it holds 3)" "$cli" --dongle "$spec" delete 4 --yes
  expect_output "Are you sure you want to delete entry 2 yes
Program deleted successfully" "$cli" --dongle "$spec" delete 2 --yes
  [ "$("$cli" --dongle "$spec" list | sed -n 2p | cut -f4)" = "Empty" ] || fail "program 2 not emptied"
  "$cli" --dongle "$spec" erase --yes >/dev/null 2>&1 || fail "erase"
  expect_failure 3 "Load Programmer will replace ALL existing programs

Do you want to continue? no" "$cli" --dongle "$spec" load "$work/unit.prg"
  expect_output "Load Programmer will replace ALL existing programs

Do you want to continue? yes
Programmer Loaded successfully
$work/unit.prg" "$cli" --dongle "$spec" load "$work/unit.prg" --yes --verify
  expect_output "$listed" "$cli" --dongle "$spec" list
  expect_output "$work/diag.hex saved" "$cli" --dongle "$spec" diag "$work/diag.hex"
  [ -s "$work/diag.hex" ] || fail "no diagnostic block saved"
  ;;
edit)
  # Add, replace, delete, copy, erase, load and lock through the window's own logic on a
  # programmer whose state lives in a folder.
  state=$work/state
  spec="virtual:portable,state=$state,clock=virtual"
  hex_file() {  # file, first byte: one 16-byte record of code
    local sum=$((0x10 + $2)) line b
    line=":10000000$(printf '%02X' "$2")"
    for b in $(seq 1 15); do
      line+=$(printf '%02X' "$b")
      sum=$((sum + b))
    done
    printf '%s%02X\n:00000001FF\n' "$line" $(((256 - sum % 256) % 256)) >"$1"
  }
  hex_file "$work/motor.hex" 1
  hex_file "$work/pump.hex" 2
  hex_file "$work/fan.hex" 3
  hex_file "$work/valve.hex" 4
  printf '[ProgSettings]\n' >"$work/none.prj"
  printf '[ProgSettings]\nFlashFile=%s\n' "$work/motor.hex" >"$work/job.prj"
  printf '[ProgSettings]\nFlashFile=%s\nLimitPrograms=1\nProgCount=300\nLockProgrammer=1\n' \
    "$work/fan.hex" >"$work/lock.prj"
  job=(--profile "$work/job.prj" --device ATSAMD21G18A)
  expect_output "the programmer holds no programs" "$cli" --dongle "$spec" list
  expect_output "Program loaded successfully" "$cli" --dongle "$spec" add "${job[@]}" --desc Motor
  expect_output "Program loaded successfully" \
    "$cli" --dongle "$spec" add "${job[@]}" --desc Pump --flash "$work/pump.hex" --verify
  expect_failure 3 "This filename already exists
Slot number 001

Do you want to continue? no" "$cli" --dongle "$spec" add "${job[@]}" --desc Fan
  expect_output "Program loaded successfully" \
    "$cli" --dongle "$spec" add "${job[@]}" --desc Fan --flash "$work/fan.hex"
  # Each slot add wrote is the slot slot build makes for the same job.
  "$cli" --dongle "$spec" copy "$work/added.prg" >/dev/null 2>&1 || fail "copy after add"
  "$cli" hex convert "$work/added.prg" "$work/added.bin" --format 4 --size 8388608 || fail "convert"
  slot=1
  for job_of_slot in motor:Motor pump:Pump fan:Fan; do
    name=${job_of_slot%:*}
    desc=${job_of_slot#*:}
    "$cli" slot build --type portable "${job[@]}" --flash "$work/$name.hex" --desc "$desc" \
      --slot $slot --start-page $(((slot - 1) * 258)) --out "$work/built.hex" 2>/dev/null ||
      fail "slot build $name"
    "$cli" hex convert "$work/built.hex" "$work/built.bin" --format 4 --size 264192 || fail "convert"
    cmp -s -i $(((slot - 1) * 264192)):0 -n 264192 "$work/added.bin" "$work/built.bin" ||
      fail "slot $slot written by add differs from slot build's"
    slot=$((slot + 1))
  done
  expect_output "Program replaced successfully" "$cli" --dongle "$spec" replace 2 "${job[@]}" \
    --desc Valve --flash "$work/valve.hex" --verify
  [ "$("$cli" --dongle "$spec" list | sed -n 2p | cut -f4,5)" = "002 Valve${tab}valve.hex" ] ||
    fail "program 2 not replaced"
  expect_failure 2 "no program 4 on the programmer (it holds 3)" \
    "$cli" --dongle "$spec" replace 4 "${job[@]}" --desc Gone
  expect_failure 3 "Please enter a new description" \
    "$cli" --dongle "$spec" replace 1 "${job[@]}" --desc "Empty one"
  expect_failure 3 "Please enter a Program Description" \
    "$cli" --dongle "$spec" add "${job[@]}" --flash "$work/pump.hex" --desc "Empty"
  expect_failure 1 "No filename set" "$cli" --dongle "$spec" add --profile "$work/none.prj" --desc X
  expect_output "Are you sure you want to delete entry 3 yes
Program deleted successfully" "$cli" --dongle "$spec" delete 3 --yes
  # The emptied last slot is the selected row: it is to be reused by replace.
  expect_failure 3 "To load Empty slot, Please use Replace Program" \
    "$cli" --dongle "$spec" add "${job[@]}" --desc Other --flash "$work/valve.hex"
  listed=$("$cli" --dongle "$spec" list)
  "$cli" --dongle "$spec" copy "$work/unit.prg" >/dev/null 2>&1 || fail "copy"
  "$cli" hex convert "$work/unit.prg" "$work/before.bin" --format 4 --size 8388608 || fail "convert"
  "$cli" --dongle "$spec" erase --yes >/dev/null 2>&1 || fail "erase"
  "$cli" --dongle "$spec" load "$work/unit.prg" --yes --verify >/dev/null 2>&1 || fail "load"
  expect_output "$listed" "$cli" --dongle "$spec" list
  "$cli" --dongle "$spec" copy "$work/again.prg" >/dev/null 2>&1 || fail "copy after load"
  "$cli" hex convert "$work/again.prg" "$work/after.bin" --format 4 --size 8388608 || fail "convert"
  cmp -s "$work/before.bin" "$work/after.bin" || fail "the loaded unit differs from the copied one"
  lock_question="Locked Programmer Option is Checked.
This will Lock programmer and prevent further loads or Copy


Do you want to Continue?"
  expect_failure 3 "$lock_question no" \
    "$cli" --dongle "$spec" replace 3 --profile "$work/lock.prj" --desc Last
  locked="Programmer is Locked
Use Erase Button to Clear Lock"
  expect_output "$lock_question yes
Program replaced successfully
$locked" "$cli" --dongle "$spec" replace 3 --profile "$work/lock.prj" --desc Last --yes
  expect_failure 3 "$locked
Programmer Locked. Unit must be erased before Reload" \
    "$cli" --dongle "$spec" add "${job[@]}" --desc More --flash "$work/valve.hex"
  expect_failure 3 "$locked
Programmer Locked. Unit must be erased before Reload" \
    "$cli" --dongle "$spec" replace 1 "${job[@]}" --desc More
  expect_output "Are you sure you want to erase ALL programs? yes
Programmer Erased" "$cli" --dongle "$spec" erase --yes
  expect_output "Program loaded successfully" "$cli" --dongle "$spec" add "${job[@]}" --desc Motor
  ;;
unit-refusals)
  for type in single 8way portable; do
    spec="virtual:$type,image=$here/unit-$type.hex,clock=virtual"
    locked="Programmer is Locked
Use Erase Button to Clear Lock"
    expect_failure 3 "$locked
Programmer is Locked. Cannot copy it, only Erase" "$cli" --dongle "$spec" copy "$work/x.prg"
    expect_failure 3 "$locked
Programmer Locked. Unit must be erased before Reload" "$cli" --dongle "$spec" load "$demo_unit" --yes
    expect_failure 3 "$locked
Programmer Locked. Unit can only be erased." "$cli" --dongle "$spec" delete 1 --yes
  done
  [ ! -e "$work/x.prg" ] || fail "a locked programmer was copied"
  expect_failure 1 "Load Programmer will replace ALL existing programs

Do you want to continue? yes
Programmer file does not fit this programmer
Program 1 at page 0 ends at page 258, not where a slot of this programmer ends (1024 pages a slot, 8 slots)" \
    "$cli" --dongle virtual:8way,clock=virtual load "$demo_unit" --yes
  printf 'no hex\n' >"$work/bad.prg"
  expect_failure 1 "Load Programmer will replace ALL existing programs

Do you want to continue? yes
File Format Warning: Error in Programmer file
Quitting" "$cli" --dongle virtual:portable,clock=virtual load "$work/bad.prg" --yes
  expect_failure 3 "Cannot copy as the Programmer is empty" \
    "$cli" --dongle virtual:portable,clock=virtual copy "$work/x.prg"
  expect_failure 1 "This Operation can take up to 20 minutes

Do you want to continue? yes
Programmer Read Error" "$cli" --dongle "virtual:portable,image=$demo_unit,fault=read@300,clock=virtual" copy "$work/x.prg"
  [ ! -e "$work/x.prg" ] || fail "a failed copy left a file"
  ;;
exit-statuses)
  help=$("$cli" --help) || fail "exit $? from --help"
  grep -qF "Exit status: 0 success; 1 failure; 2 usage error; 3 refused, or a question answered no; 4 the programmer needs a firmware update." <<<"$help" ||
    fail "--help lists no exit statuses:"$'\n'"$help"
  for arguments in "" "identify --bogus" "frobnicate" "hex convert a b --format 11" "hex detect"; do
    # shellcheck disable=SC2086
    "$cli" $arguments >/dev/null 2>&1
    rc=$?
    [ $rc = 2 ] || fail "exit $rc (wanted 2) from: rizozu-cli $arguments"
  done
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok: $case_name"
