#!/usr/bin/env bash
# Independent clients on the virtual programmer through the libftdi stand-in.
# Usage: standin_test.sh STANDIN CLI FIRMWARE_FOLDER MAKE_FIRMWARE CASE
#   ftdi     rizozu-cli's real backend (LibFtdiApi) end to end
#   avrdude  avrdude reads the controller's signature and fuses, writes and verifies its flash,
#            and agrees with our firmware update on what the flash holds (exit 77 without avrdude)
set -uo pipefail
standin=$1
cli=$2
firmware=$3
make_firmware=$4
case_name=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
# Every stand-in dongle sits at the same bus and address: each run keeps its dongle locks apart.
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR"
unset RIZOZU_DONGLE RIZOZU_TRACE LD_PRELOAD
tab=$'\t'

fail() { echo "FAIL: $*" >&2; exit 1; }
# In a sanitizer build the stand-in needs its sanitizer runtimes loaded first, also into programs
# built without them (avrdude); their leaks are not ours to find.
runtimes=$(ldd "$standin" | sed -n 's/.*=> \(\/[^ ]*lib\(asan\|ubsan\)\.so[^ ]*\).*/\1 /p' | tr -d '\n')
# Runs a command with the stand-in preloaded on the virtual programmer $board.
through_standin() {
  LD_PRELOAD="$runtimes$standin" RIZOZU_STANDIN_DONGLE=$board \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0" "$@"
}
expect_output() {  # expected text, then the command
  local expected=$1
  shift
  local out
  out=$("$@" 2>&1) || fail "exit $? from: $*"$'\n'"$out"
  [ "$out" = "$expected" ] || fail "output of: $*"$'\n'"--- got:"$'\n'"$out"$'\n'"--- wanted:"$'\n'"$expected"
}

case $case_name in
ftdi)
  board="virtual:single,state=$work/state"
  expect_output "ftdi:usb=1:2${tab}MTL${tab}Dual RS232${tab}" \
    through_standin "$cli" --dongle ftdi dongles
  expect_output "type: 0 (single)
dataflash size: 540672
slot size: 540672
page size: 264
slot count: 1
firmware version: 0xC1" through_standin "$cli" --dongle ftdi identify
  expect_output "the programmer holds no programs" through_standin "$cli" --dongle ftdi list
  # A firmware update through the real backend runs to the end; when the virtual programmer
  # cannot keep it (its state folder's parent is a file), the command fails and says so.
  touch "$work/file"
  board="virtual:single,version=0x70,state=$work/file/state"
  out=$(through_standin "$cli" --dongle ftdi update-firmware 2>&1)
  [ $? = 1 ] || fail "update-firmware on a state that cannot be saved: $out"
  [ "$(printf '%s\n' "$out" | tail -n 4)" = "Programming... Completed!
Now reading Programmer
USB dongle could not be closed - General IO error...
The virtual programmer's state could not be saved in $work/file/state/programmer.state; its changes are lost." ] ||
    fail "update-firmware on a state that cannot be saved says: $out"
  ;;
avrdude)
  if ! command -v avrdude >/dev/null; then
    echo "SKIPPED: avrdude is not installed (Debian package avrdude); the libftdi stand-in's"
    echo "avrdude check did not run."
    exit 77
  fi
  avrdude=(avrdude -C "+$here/avrdude-board.conf" -c rizozu-board -p m8515 -q -q)
  board="virtual:single,state=$work/state"
  "$make_firmware" --demo --version 0x70 --flash-size 8192 "$work/old.upd" || fail "make firmware"
  "$cli" firmware decode "$work/old.upd" --version 0x70 --image "$work/old.bin" --size 8192 \
    >/dev/null || fail "decode old firmware"
  "$cli" firmware decode "$firmware/rivizizid.upd" --version '$C1' --image "$work/new.bin" \
    --size 8192 >/dev/null || fail "decode the demo firmware"

  # Signature and fuses as the 8 KiB controller leaves the factory.
  expect_output "0x1e,0x93,0x6
0xe1
0xd9" through_standin "${avrdude[@]}" -U signature:r:-:h -U lfuse:r:-:h -U hfuse:r:-:h
  # avrdude writes the older firmware (erasing first) and verifies it; our identification then
  # sees its version and asks for an update.
  expect_output "" through_standin "${avrdude[@]}" -U "flash:w:$work/old.bin:r"
  out=$(through_standin "$cli" --dongle ftdi identify 2>&1)
  [ $? = 4 ] || fail "identify after avrdude's write: $out"
  # Our update writes the demo firmware; avrdude reads back exactly its image.
  "$cli" --dongle "virtual:single,state=$work/state,clock=virtual" update-firmware --force \
    >/dev/null 2>&1 || fail "update-firmware"
  expect_output "" through_standin "${avrdude[@]}" -U "flash:v:$work/new.bin:r" \
    -U "flash:r:$work/read.bin:r"
  head -c "$(stat -c %s "$work/read.bin")" "$work/new.bin" | cmp -s - "$work/read.bin" ||
    fail "avrdude's flash read differs from the demo firmware image"
  [ -z "$(tail -c +$(($(stat -c %s "$work/read.bin") + 1)) "$work/new.bin" | tr -d '\377')" ] ||
    fail "avrdude's flash read stops before the end of the demo firmware image"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
