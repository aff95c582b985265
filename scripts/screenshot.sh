#!/usr/bin/env bash
# Takes the panel's two screenshots on a virtual X server (Xvfb, no window
# manager, so no title bar), grabbing its window with ImageMagick:
#
#   docs/screenshot.png        right after start, before any scan
#   docs/screenshot-scan.png   after a scan of the demo bench (run.sh's two
#                              emulated modules) has found the TKV350A on COM3,
#                              with a few of its pins driven low or high from
#                              outside, once the rows' one-second colours have
#                              cleared
#
# Uses the programs in build/ (or $TARVOLIN_BUILD_DIR), building what is
# missing; the click on Auto Scan is x_window_tool's, from the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}
[ -x "$build/tarvolin" ] && [ -x "$build/emulator/tarvolin-emulator" ] || "$root/scripts/build.sh"
[ -x "$build/tests/shutdown/x_window_tool" ] || "$root/scripts/build.sh" --all x_window_tool

work=$(mktemp -d)
. "$root/scripts/demo-bench.sh"
trap 'stop_demo_bench; rm -rf "$work"' EXIT
start_demo_bench "$build" "$work"
export TARVOLIN_PROGRAM=$build/tarvolin
export TARVOLIN_TOOL=$build/tests/shutdown/x_window_tool
export TARVOLIN_SCRIPTS=$root/scripts
export TARVOLIN_DOCS=$root/docs TARVOLIN_WORK=$work TARVOLIN_COMMANDS=$DEMO_COMMANDS
# The device control may only ever see the emulators' pseudo-terminals.
export TARVOLIN_NOTHING="COM1=$work/no-such-pty" TARVOLIN_BENCH=$DEMO_PORTS
mkdir -p "$root/docs"

"$root/scripts/with-xvfb.sh" bash -s <<'INNER'
set -euo pipefail
. "$TARVOLIN_SCRIPTS/panel-window.sh"
unset QT_QPA_PLATFORM
pid=
trap '[ -n "$pid" ] && { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }' EXIT

# The window, once two grabs half a second apart show the same.
grab_when_still() {  # <window> <file>
  local previous=$TARVOLIN_WORK/previous.png
  import -window "$1" "$previous"
  for _ in $(seq 1 40); do
    sleep 0.5
    import -window "$1" "$2"
    [ "$(compare -metric AE "$previous" "$2" /dev/null 2>&1 || true)" = 0 ] && return 0
    cp "$2" "$previous"
  done
  echo "the window did not come to rest" >&2
  return 1
}

ZD6AX_PORTS=$TARVOLIN_NOTHING "$TARVOLIN_PROGRAM" &
pid=$!
id=$(wait_for_panel_window "$pid" --viewable)
sleep 1  # let the first paint finish
grab_when_still "$id" "$TARVOLIN_DOCS/screenshot.png"
kill -TERM "$pid"; wait "$pid" || true

# Released pins read what drives them: some low, some high, the rest released.
printf 'drive %s\n' "0 0" "1 1" "4 0" "5 1" "6 0" "8 1" "10 1" >"$TARVOLIN_COMMANDS"
ZD6AX_PORTS=$TARVOLIN_BENCH "$TARVOLIN_PROGRAM" &
pid=$!
id=$(wait_for_panel_window "$pid" --viewable)
# Auto Scan sits at 2910, 4245 twips, 1650 x 375: its middle in pixels.
"$TARVOLIN_TOOL" click "$id" 249 295
for _ in $(seq 1 300); do
  xwininfo -id "$id" | grep -q '"Tarvolin - TKV350A On COM3"' && break
  sleep 0.1
done
xwininfo -id "$id" | grep -q '"Tarvolin - TKV350A On COM3"' || { echo "the scan found no module" >&2; exit 1; }
sleep 1.5  # the Read pass's green rows clear one second after it
grab_when_still "$id" "$TARVOLIN_DOCS/screenshot-scan.png"
INNER
echo "$root/docs/screenshot.png"
echo "$root/docs/screenshot-scan.png"
