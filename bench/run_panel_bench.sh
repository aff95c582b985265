#!/usr/bin/env bash
# Builds panel_bench and runs it: the whole panel (offscreen) with the real
# serial control against emulated modules on pseudo-terminals that pace both
# ways like a real line. Prints the table (with the load average at both ends
# of every row) and the ratios; extra arguments go to panel_bench, e.g.
#
#   ./bench/run_panel_bench.sh --repeat 20 --passes 40 --rounds 2
#   ./bench/run_panel_bench.sh --only readpass,ports --ports 0,1,4,16,64
#
# Exit code: 0 every run ended as it should; 1 a run failed on a quiet
# machine (a fault); 3 runs failed twice while the machine was busy (suspect,
# see standard error).
#
# Build directory: $TARVOLIN_BUILD_DIR, or build/ in the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" --preset bench >/dev/null
# Two jobs at most: the timings are only as good as the machine is quiet.
ninja -C "$build" -j2 panel_bench tarvolin-emulator >/dev/null

# The benchmark lists only its own emulators' links; an empty list here keeps
# anything it might start before that away from the machine's serial ports.
export ZD6AX_PORTS=
export QT_QPA_PLATFORM=offscreen
echo "machine: $(nproc) cores, $(uname -sr), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cpu pressure: $(head -1 /proc/pressure/cpu 2>/dev/null || echo not reported)"
exec "$build/bench/panel_bench" "$@" 2> >(grep -v -e '^tarvolin-emulator: ' -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
