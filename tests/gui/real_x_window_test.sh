#!/usr/bin/env bash
# Installs the build into a folder of its own (cmake --install) and runs the
# installed panel on a real X server (Xvfb, no window manager): its window
# must appear with the title "Tarvolin", a fixed 307 x 312 client area, no
# maximise button, a window class that matches the installed desktop entry
# (as a dock matches a window to its launcher) and its icon in several sizes.
# Then it closes it the way a session end does (SIGTERM, which the panel
# turns into a close of its window) and expects a clean exit. Needs no
# display of its own.
#
#   real_x_window_test.sh <cmake> <build folder>
set -euo pipefail

cmake=${1:?usage: $0 <cmake> <build folder>}
build=${2:?usage: $0 <cmake> <build folder>}
for tool in Xvfb xauth xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh" >&2; exit 1; }
done
TARVOLIN_SCRIPTS=$(cd "$(dirname "$0")/../../scripts" && pwd)
export TARVOLIN_SCRIPTS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/stage" >"$work/install.log" ||
  { cat "$work/install.log" >&2; exit 1; }
program=$work/stage/bin/tarvolin
[ -x "$program" ] || { echo "not installed: $program" >&2; exit 1; }
export TARVOLIN_PROGRAM=$program
entry=$work/stage/share/applications/org.tarvolin.Tarvolin.desktop
[ -f "$entry" ] || { echo "no desktop entry installed: $entry" >&2; exit 1; }
export TARVOLIN_ENTRY=$entry
# The device control may only ever see pseudo-terminals, never this machine's
# own serial ports; this one does not even exist.
export ZD6AX_PORTS="COM1=$work/no-such-pty"
export TARVOLIN_WORK=$work

"$TARVOLIN_SCRIPTS/with-xvfb.sh" bash -s <<'INNER'
set -euo pipefail
. "$TARVOLIN_SCRIPTS/panel-window.sh"
unset QT_QPA_PLATFORM  # the real xcb platform, not offscreen
fail() { echo "FAIL: $*" >&2; kill -KILL "$pid" 2>/dev/null || true; exit 1; }

"$TARVOLIN_PROGRAM" >"$TARVOLIN_WORK/out.log" 2>&1 &
pid=$!

id=$(wait_for_panel_window "$pid") || fail "$(cat "$TARVOLIN_WORK/out.log")"
for _ in $(seq 1 100); do
  xwininfo -id "$id" | grep -q 'Map State: IsViewable' && break
  sleep 0.1
done

props=$(xprop -id "$id")
echo "$props" | grep -q '^_NET_WM_NAME(UTF8_STRING) = "Tarvolin"$' || fail "title: $props"
echo "$props" | grep -q 'program specified minimum size: 307 by 312' || fail "minimum size: $props"
echo "$props" | grep -q 'program specified maximum size: 307 by 312' || fail "maximum size: $props"
info=$(xwininfo -id "$id")
echo "$info" | grep -q 'Width: 307' || fail "width: $info"
echo "$info" | grep -q 'Height: 312' || fail "height: $info"
echo "$info" | grep -q 'Map State: IsViewable' || fail "not shown: $info"

# Motif hints: flags, functions, decorations. Bit 16 of the functions and
# bit 64 of the decorations are maximise; minimise (8, 32) and close (32 of
# the functions) stay.
motif=$(echo "$props" | sed -n 's/^_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = //p')
[ -n "$motif" ] || fail "no Motif hints: $props"
IFS=', ' read -r _ functions decorations _ <<<"$motif"
(( (functions & 16) == 0 )) || fail "maximise offered: functions $functions"
(( (decorations & 64) == 0 )) || fail "maximise button drawn: decorations $decorations"
(( (functions & 8) && (functions & 32) )) || fail "minimise or close missing: functions $functions"

# A dock matches a window to its launcher by the entry's StartupWMClass, or,
# without one, by the entry's name, against the window's class.
IFS=', ' read -r instance class < <(xprop -id "$id" WM_CLASS | sed 's/^WM_CLASS(STRING) = //; s/"//g')
wanted=$(sed -n 's/^StartupWMClass=//p' "$TARVOLIN_ENTRY")
[ -n "$wanted" ] || wanted=$(basename "$TARVOLIN_ENTRY" .desktop)
[ "$class" = "$wanted" ] || fail "window class $instance/$class, but the desktop entry wants $wanted"

sizes=$(xprop -id "$id" _NET_WM_ICON | sed -n 's/^.*Icon (\([0-9]*\) x \([0-9]*\)):.*$/\1x\2/p' | sort -n | paste -sd ' ' -)
[ "$sizes" = "16x16 24x24 32x32 48x48 64x64 128x128" ] || fail "window icon sizes: $sizes"

kill -TERM "$pid"
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 30 s after SIGTERM"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$TARVOLIN_WORK/out.log")"
echo "window $id: Tarvolin, 307 x 312, fixed, no maximise, class $class as the desktop entry wants, icon in $sizes; closed cleanly"
INNER
