#!/usr/bin/env bash
# tarvolin.exe under Wine, on the X server the sandbox started with (run
# inside scripts/with-xvfb.sh scripts/wine-sandbox.sh), as a bench technician
# uses it: it starts, Auto Scan finds the emulated module (a silent one on
# COM1, a TKV350A at 38400 on COM3), the caption names it, a click on a pin
# box reaches the module, and closing the window puts its auto mode back on.
#
#   panel_wine_test.sh <tarvolin.exe> <tarvolin-emulator> <x_window_tool> [<ZD6AX_PORTS>]
#
# The fourth argument replaces the port list; "-" leaves ZD6AX_PORTS unset
# (the installer's test offers the ports through the registry instead).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
usage="usage: $0 <tarvolin.exe> <tarvolin-emulator> <x_window_tool> [<ZD6AX_PORTS>]"
program=${1:?$usage}
emulator=${2:?$usage}
tool=${3:?$usage}
ports=${4:-'COM1=\\.\COM1,COM3=\\.\COM3'}
[ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ] ||
  { echo "run it inside scripts/with-xvfb.sh scripts/wine-sandbox.sh" >&2; exit 2; }

work=$(mktemp -d)
emulators=()
cleanup() {
  for pid in "${emulators[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$WINEPREFIX/dosdevices/com1" "$WINEPREFIX/dosdevices/com3"
  rm -rf "$work"
}
trap cleanup EXIT

start_module() {  # <com> <emulator options...>
  local com=$1
  shift
  "$emulator" "$@" --link "$work/com$com" --stay </dev/null >"$work/com$com.log" 2>&1 &
  emulators+=($!)
  for _ in $(seq 200); do [ -e "$work/com$com" ] && break; sleep 0.05; done
  ln -sfn "$work/com$com" "$WINEPREFIX/dosdevices/com$com"
}
start_module 1 --model FWR-K0941 --speed 38400 --silent
start_module 3 --model FWR-K0941 --speed 38400

export TARVOLIN_PROGRAM=$program TARVOLIN_TOOL=$tool TARVOLIN_WORK=$work TARVOLIN_SCRIPTS=$scripts
export TARVOLIN_PORTS=$ports TARVOLIN_SUPPORT=$here/../support
bash -s <<'INNER'
set -euo pipefail
. "$TARVOLIN_SCRIPTS/panel-window.sh"
. "$TARVOLIN_SUPPORT/control_trace.sh"
work=$TARVOLIN_WORK
pid=
fail() {
  echo "FAIL: $*" >&2
  echo "--- panel's log" >&2; cat "$work/panel.log" >&2 || true
  echo "--- COM3's log" >&2; cat "$work/com3.log" >&2 || true
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}
# The module's log has a line starting with <text>, within 30 s.
module_says() {
  for _ in $(seq 300); do
    grep -q "^$1" "$work/com3.log" && return 0
    sleep 0.1
  done
  return 1
}
# Wine gives the window's client area an X window of its own size, named
# with the window's caption.
main_window() { window_tree | awk '/"Tarvolin[^"]*": \(/ && / 307x312\+/ { print $1; exit }'; }
caption_of() { xwininfo -id "$1" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p'; }

if [ "$TARVOLIN_PORTS" = - ]; then unset ZD6AX_PORTS; else export ZD6AX_PORTS=$TARVOLIN_PORTS; fi
# A scan that missed the module because it answered late (the trace says
# so) ends at the warning box: the panel is ended and started again, four
# times at the most.
for start in 1 2 3 4; do
  ZD6AX_TRACE=1 "$TARVOLIN_SCRIPTS/wine-run.sh" "$TARVOLIN_PROGRAM" >"$work/panel.log" 2>&1 &
  pid=$!
  main=
  for _ in $(seq 600); do
    main=$(main_window)
    [ -n "$main" ] && xwininfo -id "$main" | grep -q 'Map State: IsViewable' && break
    kill -0 "$pid" 2>/dev/null || fail "the panel ended before its window showed"
    main=
    sleep 0.1
  done
  [ -n "$main" ] || fail "no panel window within 60 s: $(xwininfo -root -tree | grep -c '"')  windows"
  echo "started: window $main, \"$(caption_of "$main")\""

  # Auto Scan sits at 2910, 4245 twips, 1650 x 375: its middle in pixels.
  "$TARVOLIN_TOOL" click "$main" 249 295
  box=$(wait_for_found_or_box "$work/com3.log")
  [ -n "$box" ] && module_was_late "$work/panel.log" COM3 38400 || break
  echo "the scan missed the late module on COM3; the panel started again"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
done
module_says 'AUTOMODE off' || fail "Auto Scan did not find the module on COM3"
caption=
for _ in $(seq 100); do
  caption=$(caption_of "$main")
  [[ $caption == *TKV350A* ]] && break
  sleep 0.1
done
[[ $caption == *TKV350A*COM3* ]] || fail "the caption does not name the module: \"$caption\""
echo "found: \"$caption\""

# Pin 5's box: Frame1 at 30, 45 twips, the box at 240, 1770 in it, 855 x 255.
"$TARVOLIN_TOOL" click "$main" 46 130
module_says 'PIN 5 ' || fail "the click on pin 5 did not reach the module"
echo "pin click: $(grep '^PIN 5 ' "$work/com3.log" | head -1)"

"$TARVOLIN_TOOL" close "$main"
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the panel still runs 30 s after its window was closed"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the panel ended with status $status"
awk '/^AUTOMODE off/ { off = 1 } off && /^AUTOMODE on/ { on = 1 } END { exit !on }' "$work/com3.log" ||
  fail "closing the window did not put auto mode back on"
echo "closed: auto mode back on, status 0"
INNER
