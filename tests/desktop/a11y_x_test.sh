#!/usr/bin/env bash
# The panel as a screen reader hears it, on a real X server (Xvfb) with a
# private session bus and the accessibility bus of at-spi2-core, switched on
# as a desktop does for a screen reader: panel_atspi.py reads the names and
# label links of the twelve pin boxes, and hears a failed write, a scan's
# done rows and an interrupt as events. Then SIGTERM must end the panel with
# status 0 and the module's auto mode back on.
#
#   a11y_x_test.sh <tarvolin> <tarvolin-emulator>
set -euo pipefail

program=${1:?usage: $0 <tarvolin> <tarvolin-emulator>}
emulator=${2:?usage: $0 <tarvolin> <tarvolin-emulator>}
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
  { echo "missing python3-pyatspi: run scripts/deps.sh test" >&2; exit 1; }

work=$(mktemp -d)
. "$here/desktop_rig.sh"
trap stop_rig EXIT
start_module "$emulator" "$work"

export TARVOLIN_PROGRAM=$program TARVOLIN_WORK=$work TARVOLIN_HERE=$here
"$here/../../scripts/with-xvfb.sh" "$here/with-accessibility-bus.sh" bash -s <<'INNER'
set -euo pipefail
. "$TARVOLIN_HERE/desktop_rig.sh"
work=$TARVOLIN_WORK
unset QT_QPA_PLATFORM  # the real xcb platform, not offscreen

start_listening "$work" results --irq "$work/module.in"
ZD6AX_PORTS="COM1=$work/module" "$TARVOLIN_PROGRAM" >"$work/panel.log" 2>&1 &
pid=$!
status=0
wait "$atspi_pid" || status=$?
if [ "$status" -ne 0 ]; then
  kill -KILL "$pid" 2>/dev/null || true
  echo "panel output:" >&2; cat "$work/panel.log" >&2
  exit "$status"
fi
kill -TERM "$pid"
expect_panel_ended "$pid" "SIGTERM with a module found" "$work/panel.log"
expect_auto_mode_back_on "$work/module.log" 1
INNER
