#!/usr/bin/env bash
# Runs one command on a private D-Bus session bus with accessibility switched
# on, as a desktop switches it on for a screen reader: at-spi2-core's bus
# launcher starts on the first call, with the accessibility bus and its
# registry, and Qt programs started by the command talk to it. The session
# and all it started end with the command, whose exit status is passed on.
#
#   with-accessibility-bus.sh command [args...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
for tool in dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh test" >&2; exit 1; }
done
if [ "${TARVOLIN_ON_BUS:-}" != 1 ]; then
  # dbus-daemon says it may not raise its file limit when not root's own
  # session; that is no fault here.
  TARVOLIN_ON_BUS=1 exec dbus-run-session -- "$0" "$@" 2> >(grep --line-buffered -v 'Failed to set fd limit' >&2)
fi
unset TARVOLIN_ON_BUS
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
exec "$@"
