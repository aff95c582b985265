#!/usr/bin/env bash
# The panel as a native Wayland client (Qt's wayland platform) under a
# headless compositor, Debian's weston: it starts with the desktop entry's
# name as its app id, a scan finds the emulated module, and both SIGTERM and
# the compositor's own close request (xdg_toplevel.close) end it with status
# 0 and the module's auto mode back on; that close also ends it while the
# warning box is up. A headless weston has no input
# devices: the scan is pressed through the accessibility bus, as a screen
# reader would, and weston_close_module.c sends the close.
#
#   wayland_test.sh <tarvolin> <tarvolin-emulator> <close module> <Qt plugin folder> <desktop entry>
#
# Where weston, Qt's wayland plugin or the close module is missing, the test
# is skipped with the reason (exit 77), except in CI (CI=true), which must
# run it.
set -euo pipefail

program=${1:?usage: $0 <tarvolin> <tarvolin-emulator> <close module> <Qt plugin folder> <desktop entry>}
emulator=${2:?}
close_module=${3:-}
qt_plugins=${4:?}
desktop_entry=${5:?}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $* (CI runs this test: scripts/deps.sh test installs what it needs)" >&2
    exit 1
  fi
  echo "SKIP: $*; scripts/deps.sh test installs it"
  exit 77
}
command -v weston >/dev/null || skip "no weston"
[ -e "$qt_plugins/platforms/libqwayland-generic.so" ] || skip "no Qt wayland platform (qt6-wayland)"
[ -n "$close_module" ] && [ -e "$close_module" ] || skip "no close module (built with libweston-10-dev)"
for tool in dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || skip "no $tool (at-spi2-core, dbus)"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "no python3-pyatspi"

work=$(mktemp -d)
. "$here/desktop_rig.sh"
weston_pid=
stop_all() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  stop_rig
}
trap stop_all EXIT
start_module "$emulator" "$work"

# The compositor: headless, on a socket of its own in a private runtime
# folder. Weston 10 names its backends by their module file; later ones also
# take the short name.
runtime=$work/runtime
mkdir -m 700 "$runtime"
mkfifo "$work/close"
backend=headless
version=$(weston --version | sed -n 's/^weston \([0-9]*\).*/\1/p')
[ -n "$version" ] && [ "$version" -lt 11 ] && backend=headless-backend.so
XDG_RUNTIME_DIR=$runtime TARVOLIN_WESTON_CLOSE=$work/close \
  weston --backend="$backend" --socket=tarvolin-test --no-config --idle-time=0 \
  --modules="$close_module" >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 1 200); do
  [ -S "$runtime/tarvolin-test" ] && break
  sleep 0.05
done
[ -S "$runtime/tarvolin-test" ] || { cat "$work/weston.log" >&2; echo "FAIL: weston did not start" >&2; exit 1; }
echo "weston $version, headless, on $runtime/tarvolin-test"

export TARVOLIN_PROGRAM=$program TARVOLIN_WORK=$work TARVOLIN_HERE=$here
export TARVOLIN_APP_ID
TARVOLIN_APP_ID=$(basename "$desktop_entry" .desktop)
# A Wayland session as a desktop sets it up, without X: Qt picks its wayland
# platform by itself.
"$here/with-accessibility-bus.sh" env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" \
  XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=tarvolin-test bash -s <<'INNER'
set -euo pipefail
. "$TARVOLIN_HERE/desktop_rig.sh"
work=$TARVOLIN_WORK

# Starts the panel, presses Auto Scan through the accessibility bus and waits
# for the caption that names the module. The client's protocol log
# (WAYLAND_DEBUG) tells the app id it gave its window.
scan_with_panel() {
  start_listening "$work" scan
  WAYLAND_DEBUG=client ZD6AX_PORTS="COM1=$work/module" "$TARVOLIN_PROGRAM" >"$work/panel.log" 2>&1 &
  pid=$!
  if ! wait "$atspi_pid"; then
    kill -KILL "$pid" 2>/dev/null || true
    echo "the panel's output, less its protocol log:" >&2
    grep -v '^\[' "$work/panel.log" >&2 || true
    echo "the module's log:" >&2
    tail -n 20 "$work/module.log" >&2
    exit 1
  fi
  grep -q "set_app_id(\"$TARVOLIN_APP_ID\")" "$work/panel.log" || {
    echo "FAIL: the window's app id is not $TARVOLIN_APP_ID:" >&2
    grep 'set_app_id' "$work/panel.log" >&2
    exit 1
  }
}

from=$(( $(wc -l <"$work/module.log") + 1 ))
scan_with_panel
kill -TERM "$pid"
expect_panel_ended "$pid" "SIGTERM with a module found" "$work/panel.log"
expect_auto_mode_back_on "$work/module.log" "$from"

from=$(( $(wc -l <"$work/module.log") + 1 ))
scan_with_panel
echo all >"$work/close"
expect_panel_ended "$pid" "the compositor's close with a module found" "$work/panel.log"
grep -q 'xdg_toplevel@[0-9]*\.close()' "$work/panel.log" || {
  echo "FAIL: the panel ended, but no close request from the compositor reached it" >&2
  exit 1
}
expect_auto_mode_back_on "$work/module.log" "$from"

# No port: the warning box comes up, and the compositor's close of the
# window under it must end the panel (the box answered, the scan's handler
# at its end).
start_listening "$work" box
WAYLAND_DEBUG=client ZD6AX_PORTS= "$TARVOLIN_PROGRAM" >"$work/panel.log" 2>&1 &
pid=$!
wait "$atspi_pid" || { kill -KILL "$pid"; exit 1; }
echo first >"$work/close"
expect_panel_ended "$pid" "the compositor's close of the window while the warning box is up" \
  "$work/panel.log" || {
  echo "the windows made and the close requests, from the panel's protocol log:" >&2
  grep -E 'get_toplevel|xdg_toplevel@[0-9]+\.close' "$work/panel.log" >&2
  exit 1
}
echo "app id $TARVOLIN_APP_ID, the desktop entry's name"
INNER
