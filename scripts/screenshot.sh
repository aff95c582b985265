#!/usr/bin/env bash
# Takes docs/screenshot.png: starts the panel on a virtual X server (Xvfb, no
# window manager, so no title bar) and grabs its window with ImageMagick.
# Uses the program in build/ (or $TARVOLIN_BUILD_DIR), building it if needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}
[ -x "$build/tarvolin" ] || "$root/scripts/build.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVOLIN_PROGRAM=$build/tarvolin
export TARVOLIN_SCRIPTS=$root/scripts
export TARVOLIN_SHOT=$root/docs/screenshot.png
# The device control may only ever see pseudo-terminals; nothing is scanned here.
export ZD6AX_PORTS="COM1=$work/no-such-pty"
mkdir -p "$root/docs"

"$root/scripts/with-xvfb.sh" bash -s <<'INNER'
set -euo pipefail
. "$TARVOLIN_SCRIPTS/panel-window.sh"
unset QT_QPA_PLATFORM
"$TARVOLIN_PROGRAM" &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
id=$(wait_for_panel_window "$pid")
sleep 1  # let the first paint finish
import -window "$id" "$TARVOLIN_SHOT"
INNER
echo "$TARVOLIN_SHOT"
