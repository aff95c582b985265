#!/usr/bin/env bash
# Start-up of the panel as a user feels it, on a virtual X server (Xvfb, no
# window manager), timed from outside by startup_probe:
#
#   1. the panel (no port listed), a bare Qt window and the same window with
#      one text label, interleaved, --rounds times each: exec to mapped
#      window, exec to drawn window, resident memory once shown, and the
#      panel's ratios to both;
#   2. the panel's first warning box: --boxes fresh panels, each clicked on
#      "Auto Scan" with no port listed, from the release of the button to the
#      box mapped and drawn.
#
#   ./bench/startup/run_startup_bench.sh [--rounds 10] [--boxes 10]
#
# Build directory: $TARVOLIN_BUILD_DIR, or build/ in the source tree; the two
# bare windows are built there with the panel's own flags.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}
rounds=10
boxes=10
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --boxes) boxes=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--boxes N]" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" --preset bench >/dev/null
ninja -C "$build" -j2 tarvolin bare_window bare_label startup_probe >/dev/null

# No port is listed: the scan walks an empty table and ends with its box, and
# nothing ever reaches this machine's own serial ports.
export ZD6AX_PORTS=
unset QT_QPA_PLATFORM
# A runtime folder of its own, so that Qt neither warns nor makes one.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime

# "Auto Scan" sits at 2910,4245 twips, 1650 x 375: its centre at 96 dpi.
auto_scan=249,295
bench=$build/bench/startup
xvfb=("$root/scripts/with-xvfb.sh")

echo "machine: $(nproc) cores, $(uname -sr), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"${xvfb[@]}" "$bench/startup_probe" --rounds "$rounds" \
  "tarvolin=$build/tarvolin" "bare window=$bench/bare_window" "bare window + label=$bench/bare_label"
echo
"${xvfb[@]}" "$bench/startup_probe" --rounds "$boxes" --warmup 1 --click "$auto_scan" \
  "tarvolin=$build/tarvolin"
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
