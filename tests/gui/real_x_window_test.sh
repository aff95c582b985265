#!/usr/bin/env bash
# Runs the built panel on a real X server (Xvfb, no window manager) and checks
# that its window appears with the title "Tarvolin", a fixed 307 x 312 client
# area and no maximise button, then closes it the way a session end does
# (SIGTERM, which the panel turns into a close of its window) and expects a
# clean exit. Needs no display of its own.
#
#   real_x_window_test.sh <path to tarvolin>
set -euo pipefail

program=${1:?usage: $0 <path to tarvolin>}
[ -x "$program" ] || { echo "not executable: $program" >&2; exit 1; }
for tool in Xvfb xauth xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh" >&2; exit 1; }
done
export TARVOLIN_PROGRAM=$program
TARVOLIN_SCRIPTS=$(cd "$(dirname "$0")/../../scripts" && pwd)
export TARVOLIN_SCRIPTS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

kill -TERM "$pid"
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 30 s after SIGTERM"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$TARVOLIN_WORK/out.log")"
echo "window $id: Tarvolin, 307 x 312, fixed, no maximise; closed cleanly"
INNER
