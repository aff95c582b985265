#!/usr/bin/env bash
# Builds the project and starts the panel against two emulated modules on
# pseudo-terminals: COM1, where nothing answers, and COM3, a TKV350A at
# 38400 bit/s. The emulators stop when the panel closes.
#
#   ./scripts/run.sh                  the demo bench above
#   ./scripts/run.sh --system-ports   the machine's real serial ports instead
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display: DISPLAY is not set, so the panel has nowhere to show its window." >&2
  echo "Run it from a desktop session, or under a virtual X server: ./scripts/with-xvfb.sh ./scripts/run.sh" >&2
  exit 1
fi

"$root/scripts/build.sh"

if [ "${1:-}" = "--system-ports" ]; then
  unset ZD6AX_PORTS
  exec "$build/tarvolin"
fi

bench=$(mktemp -d "${TMPDIR:-/tmp}/tarvolin-bench.XXXXXX")
. "$root/scripts/demo-bench.sh"
cleanup() {
  stop_demo_bench
  rm -rf "$bench"
}
trap cleanup EXIT INT TERM
start_demo_bench "$build" "$bench"

cat <<EOT
Emulated bench: COM1 (nothing answers), COM3 (TKV350A at 38400 bit/s).
Press "Auto Scan" in the panel. To raise an interrupt on pin 9 meanwhile:
  echo "irq 9" > $DEMO_COMMANDS
What the module receives is logged in $bench/com3.log.
EOT

ZD6AX_PORTS=$DEMO_PORTS "$build/tarvolin"
