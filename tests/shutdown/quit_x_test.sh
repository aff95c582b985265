#!/usr/bin/env bash
# Ends the built panel on a real X server (Xvfb, no window manager) the ways a
# session and a user end it: SIGTERM (also several signals in a row) and the
# window manager's close request (WM_DELETE_WINDOW), while the "not found"
# box is up and half a second into a scan of sixteen silent ports, and
# SIGTERM once a module has been found, which must switch its auto mode back
# on. Each case expects the process gone with exit status 0 and prints how
# long that took after the request.
#
#   quit_x_test.sh <tarvolin> <tarvolin-emulator> <x_window_tool>
set -euo pipefail

program=${1:?usage: $0 <tarvolin> <tarvolin-emulator> <x_window_tool>}
emulator=${2:?usage: $0 <tarvolin> <tarvolin-emulator> <x_window_tool>}
tool=${3:?usage: $0 <tarvolin> <tarvolin-emulator> <x_window_tool>}
for file in "$program" "$emulator" "$tool"; do
  [ -x "$file" ] || { echo "not executable: $file" >&2; exit 1; }
done
for t in Xvfb xauth xwininfo; do
  command -v "$t" >/dev/null || { echo "missing $t: run scripts/deps.sh" >&2; exit 1; }
done

work=$(mktemp -d)
emulators=()
cleanup() {
  for pid in "${emulators[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Emulated modules on pseudo-terminals, published as links in $work: sixteen
# that never answer, and a TKV350A at 38400 bit/s. The panel is only ever
# offered these links, never the machine's own serial ports.
start_module() {  # <name> <emulator options...>
  local name=$1
  shift
  "$emulator" "$@" --link "$work/$name" --stay </dev/null >"$work/$name.log" 2>&1 &
  emulators+=($!)
}
silent_ports=
for n in $(seq 1 16); do
  start_module "silent$n" --silent
  silent_ports+="${silent_ports:+,}COM$n=$work/silent$n"
done
start_module module --model FWR-K0941 --speed 38400
for _ in $(seq 1 200); do
  missing=0
  for n in $(seq 1 16); do [ -e "$work/silent$n" ] || missing=1; done
  [ -e "$work/module" ] || missing=1
  [ "$missing" -eq 0 ] && break
  sleep 0.05
done
[ "$missing" -eq 0 ] || { cat "$work"/*.log >&2; echo "FAIL: the emulators did not start" >&2; exit 1; }

export TARVOLIN_PROGRAM=$program TARVOLIN_TOOL=$tool TARVOLIN_WORK=$work
TARVOLIN_SCRIPTS=$(cd "$(dirname "$0")/../../scripts" && pwd)
TARVOLIN_SUPPORT=$(cd "$(dirname "$0")/../support" && pwd)
export TARVOLIN_SCRIPTS TARVOLIN_SUPPORT
export TARVOLIN_SILENT_PORTS=$silent_ports
export TARVOLIN_BENCH_PORTS="COM1=$work/silent1,COM3=$work/module"

"$TARVOLIN_SCRIPTS/with-xvfb.sh" bash -s <<'INNER'
set -euo pipefail
. "$TARVOLIN_SCRIPTS/panel-window.sh"
. "$TARVOLIN_SUPPORT/control_trace.sh"
unset QT_QPA_PLATFORM  # the real xcb platform, not offscreen
work=$TARVOLIN_WORK
pid=
fail() {
  echo "FAIL: $*" >&2
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

start_panel() {  # <port list>
  # The control's trace tells which ports the scan opened.
  ZD6AX_PORTS=$1 ZD6AX_TRACE=1 "$TARVOLIN_PROGRAM" >"$work/panel.log" 2>&1 &
  pid=$!
  main=$(wait_for_panel_window "$pid" --viewable) || fail "$(cat "$work/panel.log")"
}

# Auto Scan sits at 2910, 4245 twips, 1650 x 375: its middle in pixels.
click_auto_scan() { "$TARVOLIN_TOOL" click "$main" 249 295; }

wait_for_box() {
  for _ in $(seq 1 300); do
    [ -n "$(shown_box)" ] && return
    sleep 0.1
  done
  fail "the warning box did not show within 30 s"
}

# Waits for the panel to end after a request made at <since> (ms); the
# process must be gone well before a generous deadline, with status 0.
expect_ended() {  # <case> <since>
  local gone=
  for _ in $(seq 1 1000); do
    kill -0 "$pid" 2>/dev/null || { gone=$(now_ms); break; }
    sleep 0.02
  done
  if [ -z "$gone" ]; then
    local box
    box=$(shown_box)
    fail "$1: still running 20 s after the request${box:+ (the warning box is still up)}"
  fi
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$1: exit status $status: $(cat "$work/panel.log")"
  echo "$1: ended $(( gone - $2 )) ms after the request, status 0"
  pid=
}

box_up_signals() {
  start_panel "COM1=$work/silent1"
  click_auto_scan
  wait_for_box
  since=$(now_ms)
  kill -TERM "$pid"; kill -TERM "$pid"; kill -INT "$pid"; kill -HUP "$pid"
  expect_ended "TERM, TERM, INT, HUP while the box is up" "$since"
}

box_up_close() {
  start_panel "COM1=$work/silent1"
  click_auto_scan
  wait_for_box
  since=$(now_ms)
  "$TARVOLIN_TOOL" close "$main"
  expect_ended "window close while the box is up" "$since"
}

# Half a second into a scan of sixteen silent ports: the request waits for
# the scan, which still tries every port, and ends the program at the box.
during_scan() {  # signal | close
  local n
  start_panel "$TARVOLIN_SILENT_PORTS"
  click_auto_scan
  sleep 0.5
  since=$(now_ms)
  if [ "$1" = signal ]; then kill -TERM "$pid"; else "$TARVOLIN_TOOL" close "$main"; fi
  expect_ended "$1 0.5 s into a scan of 16 silent ports" "$since"
  for n in $(seq 1 16); do
    grep -q "open .*$work/silent$n " "$work/panel.log" || fail "$1 during the scan: COM$n was never tried"
  done
}

# A module found, then SIGTERM: the unload switches its auto mode back on.
# A scan that missed the module because it answered late (the trace says
# so) ends at the warning box, which is answered, and the scan is made
# again, four scans at the most.
module_found_signal() {
  start_panel "$TARVOLIN_BENCH_PORTS"
  local scan box
  for scan in 1 2 3 4; do
    click_auto_scan
    box=$(wait_for_found_or_box "$work/module.log")
    [ -n "$box" ] && module_was_late "$work/panel.log" COM3 38400 || break
    echo "scan $scan missed the late module on COM3; again"
    "$TARVOLIN_TOOL" close "$box"
    for _ in $(seq 1 100); do [ -z "$(shown_box)" ] && break; sleep 0.1; done
  done
  grep -q '^AUTOMODE off' "$work/module.log" || fail "the scan did not find the module: $(cat "$work/module.log")"
  sleep 0.3  # the Read pass after the match
  since=$(now_ms)
  kill -TERM "$pid"
  expect_ended "signal with a module found" "$since"
  for _ in $(seq 1 100); do
    grep -q '^CLIENT closed' "$work/module.log" && break
    sleep 0.05
  done
  awk '/^AUTOMODE off/ { off = 1 } off && /^AUTOMODE on/ { on = 1 } END { exit !on }' "$work/module.log" ||
    fail "auto mode was not switched back on: $(cat "$work/module.log")"
  grep -q '^CLIENT closed' "$work/module.log" || fail "the port was not closed: $(cat "$work/module.log")"
}

# Each case in a subshell of its own, so that one failure still lets the
# others run.
failed=0
for case in box_up_signals box_up_close "during_scan signal" "during_scan close" module_found_signal; do
  ( $case ) || failed=1
done
exit "$failed"
INNER
