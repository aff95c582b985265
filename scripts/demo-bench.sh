#!/usr/bin/env bash
# Sourced by run.sh and screenshot.sh, or run around a command (see the end):
# the demo bench, two emulated modules on
# pseudo-terminals: COM1, where nothing answers, and COM3, a TKV350A at 38400
# bit/s, whose commands come from a FIFO so that interrupts and driven pins
# can be sent to it while the panel runs.

# Starts both in <folder> (made with mktemp by the caller) from the build in
# <build>; sets DEMO_PORTS for ZD6AX_PORTS and DEMO_COMMANDS, COM3's FIFO.
# Logs: <folder>/com1.log, <folder>/com3.log.
start_demo_bench() {  # <build> <folder>
  local build=$1 folder=$2
  demo_pids=()
  mkfifo "$folder/com3.in"
  exec {demo_keep_open}<>"$folder/com3.in"
  "$build/emulator/tarvolin-emulator" --model FWR-K0941 --silent --link "$folder/com1" --stay \
    </dev/null >"$folder/com1.log" 2>&1 &
  demo_pids+=($!)
  "$build/emulator/tarvolin-emulator" --model FWR-K0941 --speed 38400 --link "$folder/com3" --stay \
    <&"$demo_keep_open" >"$folder/com3.log" 2>&1 &
  demo_pids+=($!)
  for _ in $(seq 100); do
    [ -e "$folder/com1" ] && [ -e "$folder/com3" ] && break
    sleep 0.05
  done
  if ! [ -e "$folder/com1" ] || ! [ -e "$folder/com3" ]; then
    echo "The emulated modules did not start; see $folder/*.log" >&2
    cat "$folder"/*.log >&2 || true
    return 1
  fi
  DEMO_PORTS="COM1=$folder/com1,COM3=$folder/com3"
  DEMO_COMMANDS=$folder/com3.in
}

stop_demo_bench() {
  local pid
  for pid in "${demo_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

# Run as a program, it holds the bench around one command:
#
#   scripts/demo-bench.sh COMMAND [ARGS...]
#
# e.g. `scripts/demo-bench.sh python3 -m pytest docs/examples`. COMMAND runs with
# ZD6AX_PORTS naming the two ports and the build's tarvolin-cli and
# tarvolin-emulator first on PATH; the bench stops when it ends, and its exit
# status is the command's.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  root=$(cd "$(dirname "$0")/.." && pwd)
  build=${TARVOLIN_BUILD_DIR:-$root/build}
  if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]   (runs COMMAND against the demo bench)" >&2
    exit 2
  fi
  for program in cli/tarvolin-cli emulator/tarvolin-emulator; do
    if ! [ -x "$build/$program" ]; then
      echo "$build/$program is not built: run ./scripts/build.sh first" >&2
      exit 1
    fi
  done
  bench=$(mktemp -d "${TMPDIR:-/tmp}/tarvolin-bench.XXXXXX")
  trap 'stop_demo_bench; rm -rf "$bench"' EXIT
  start_demo_bench "$build" "$bench"
  status=0
  ZD6AX_PORTS=$DEMO_PORTS PATH="$build/cli:$build/emulator:$PATH" "$@" || status=$?
  exit "$status"
fi
