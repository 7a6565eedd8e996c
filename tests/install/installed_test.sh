#!/usr/bin/env bash
# The installation as a user gets it, run from where it was installed.
# Usage: installed_test.sh BUILD_DIR prefix|deb
#   prefix: `cmake --install` into a temporary prefix;
#   deb:    the Debian package built by cpack, unpacked into a temporary root.
set -euo pipefail
build=$(cd "$1" && pwd)
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
unset RIZOZU_DONGLE RIZOZU_TRACE

fail() { echo "FAIL: $*" >&2; exit 1; }

case $mode in
prefix)
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  ;;
deb)
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >/dev/null)
  deb=$(ls "$work"/package/rizozu_*.deb)
  dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || fail "the package lists no dependencies"
  dpkg-deb -x "$deb" "$work/root"
  prefix=$work/root/usr
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac

for file in bin/rizozu bin/rizozu-cli share/rizozu/progsetting.ini share/rizozu/DEVICES.INI \
  share/rizozu/SAM-RVT-QUICK-START-GUIDE.pdf share/applications/rizozu.desktop \
  share/icons/hicolor/scalable/apps/rizozu.svg share/man/man1/rizozu-cli.1 \
  lib/udev/rules.d/70-rizozu-dongle.rules; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ ! -e "$prefix/bin/progsetting.ini" ] || fail "data files are installed beside the executables"

cli=$prefix/bin/rizozu-cli
"$cli" --version | grep -q "^rizozu-cli " || fail "--version"
printf 'S10500001234B4\r\nS9030000FC\r\n' >"$work/in.s19"
[ "$("$cli" hex detect - <"$work/in.s19")" = "4	S-records S1" ] ||
  fail "hex detect"
[ "$("$cli" hex convert "$work/in.s19" - --format 1)" = $':020000001234B8\r\n:00000001FF\r' ] ||
  fail "hex convert"
"$cli" --dongle virtual:portable,clock=virtual identify | grep -q "^type: 2 (portable)$" ||
  fail "identify"
"$cli" --dongle virtual:portable dongles | grep -q "^virtual:portable	MTL	" || fail "dongles"
# The device names come from DEVICES.INI in share/rizozu/, found from the installed executable.
unit=$here/../cli/unit-portable.hex
state="virtual:portable,state=$work/state,clock=virtual"
"$cli" --dongle "$state,image=$unit" list | grep -q "	sensor.hex	ATSAMD21G18A$" ||
  fail "list shows no device name from DEVICES.INI"
[ "$("$cli" --dongle "$state" erase --yes 2>&1 | tail -n1)" = "Programmer Erased" ] || fail "erase"
[ "$("$cli" --dongle "$state" list 2>&1)" = "the programmer holds no programs" ] ||
  fail "the erase was not kept"
# The demonstration unit the build made with the slot builder fits the portable programmer.
inspected=$("$cli" prg inspect "$prefix/share/rizozu/demo-portable.prg" --type portable --json) ||
  fail "prg inspect of the demonstration unit"
grep -q '"description": "001 Motor board"' <<<"$inspected" || fail "prg inspect"

# The window starts from the installation, on a display of its own where there is one to make,
# and keeps running until it is closed.
display=(env QT_QPA_PLATFORM=offscreen)
if command -v xvfb-run >/dev/null; then display=(xvfb-run -a); fi
set +e
RIZOZU_DONGLE=virtual:portable,clock=virtual "${display[@]}" timeout 3 "$prefix/bin/rizozu" \
  >"$work/window.log" 2>&1
rc=$?
set -e
[ $rc = 124 ] || fail "the window ended with status $rc: $(cat "$work/window.log")"
echo "ok: installed ($mode)"
