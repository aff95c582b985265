#!/usr/bin/env bash
# Builds cli_bench and runs it: tarvolin-cli as a production line runs it,
# against emulated modules on pseudo-terminals that pace both ways like a real
# line. Prints the table (with the load average at both ends of every row),
# the ratios and the soak's counts; extra arguments go to cli_bench, e.g.
#
#   ./bench/run_cli_bench.sh --only scanall,session --rounds 20
#   ./bench/run_cli_bench.sh --only soak --reads 10000 --invocations 1000
#
# The soak starts `stress-ng --cpu 2` itself (--no-stress leaves it out).
# Exit code: 0 every run ended as it should; 1 a timed run failed on a quiet
# machine or the soak had a false failure; 3 timed runs failed only while the
# machine was busy (suspect, see standard error).
#
# Build directory: $TARVOLIN_BUILD_DIR, or build/ in the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" --preset bench >/dev/null
# Two jobs at most: the timings are only as good as the machine is quiet.
ninja -C "$build" -j2 cli_bench tarvolin-cli tarvolin-emulator >/dev/null

# The benchmark lists only its own emulators' links; an empty list here keeps
# anything it might start before that away from the machine's serial ports.
export ZD6AX_PORTS=
echo "machine: $(nproc) cores, $(uname -sr), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cpu pressure: $(head -1 /proc/pressure/cpu 2>/dev/null || echo not reported)"
exec "$build/bench/cli_bench" "$@" 2> >(grep -v -e '^tarvolin-emulator: ' >&2)
