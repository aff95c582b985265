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
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$bench"
}
trap cleanup EXIT INT TERM

# COM3's emulator reads its commands from a pipe, so that interrupts and
# driven pins can be sent to it while the panel runs.
mkfifo "$bench/com3.in"
exec {keep_open}<>"$bench/com3.in"
"$build/emulator/tarvolin-emulator" --model FWR-K0941 --silent --link "$bench/com1" --stay \
  </dev/null >"$bench/com1.log" 2>&1 &
pids+=($!)
"$build/emulator/tarvolin-emulator" --model FWR-K0941 --speed 38400 --link "$bench/com3" --stay \
  <&"$keep_open" >"$bench/com3.log" 2>&1 &
pids+=($!)

for _ in $(seq 100); do
  [ -e "$bench/com1" ] && [ -e "$bench/com3" ] && break
  sleep 0.05
done
if ! [ -e "$bench/com1" ] || ! [ -e "$bench/com3" ]; then
  echo "The emulated modules did not start; see $bench/*.log" >&2
  cat "$bench"/*.log >&2 || true
  exit 1
fi

cat <<EOT
Emulated bench: COM1 (nothing answers), COM3 (TKV350A at 38400 bit/s).
Press "Auto Scan" in the panel. To raise an interrupt on pin 9 meanwhile:
  echo "irq 9" > $bench/com3.in
What the module receives is logged in $bench/com3.log.
EOT

ZD6AX_PORTS="COM1=$bench/com1,COM3=$bench/com3" "$build/tarvolin"
