#!/usr/bin/env bash
# How long tarvolin-cli takes from SIGTERM to its end while a reader that
# takes nothing (`| sleep`) holds up its writes: the goal is under 1 s, the
# module's auto mode back on and exit 143 every time. Each round runs a
# session against an emulated module on a pseudo-terminal until its output
# pipe is full and a write of its waits, then stops it.
#
#   ./bench/run_cli_stop_bench.sh [ROUNDS]      (default 20)
#
# Prints each round's time, then the median and the worst, with the load
# average at both ends. Exit code 1 when a round did not end as it should.
# Build directory: $TARVOLIN_BUILD_DIR, or build/ in the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}
rounds=${1:-20}
ninja -C "$build" tarvolin-cli tarvolin-emulator >/dev/null
cli=$build/cli/tarvolin-cli
emulator=$build/emulator/tarvolin-emulator

work=$(mktemp -d)
pids=()
stop_all() {  # the processes this round started, by their ids
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
# Only the emulator's own link, never the machine's serial ports.
export ZD6AX_PORTS="COM3=$work/com3"
mkfifo "$work/in" "$work/out"

blocked() {  # a thread of process $1 waits in a pipe write
  grep -qs pipe_write /proc/"$1"/task/*/wchan
}

echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
times=()
failed=0
for round in $(seq "$rounds"); do
  "$emulator" --speed 38400 --link "$work/com3" --stay >"$work/module.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^READY' "$work/module.log" && break; sleep 0.05; done
  # Requests, then an input that stays open; a reader that takes nothing.
  ( echo '{"id": 0, "cmd": "write", "pins": {"4": 1}}'
    yes '{"cmd": "read", "pins": [4]}' | head -n 3000
    exec sleep 60 ) >"$work/in" &
  pids+=($!)
  sleep 60 <"$work/out" &
  pids+=($!)
  "$cli" --json --port COM3 --speed 38400 session <"$work/in" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 600); do blocked "$pid" && break; sleep 0.05; done
  if ! blocked "$pid"; then
    echo "round $round: the run never waited in a write"
    failed=1
    kill "$pid"
    wait "$pid" || true
  else
    start=$(date +%s%N)
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    back=$(grep -c '^AUTOMODE on' "$work/module.log" || true)
    echo "round $round: ${ms} ms, exit $status, auto mode back on: $([ "$back" -ge 1 ] && echo yes || echo no)"
    times+=("$ms")
    { [ "$status" = 143 ] && [ "$back" -ge 1 ]; } || failed=1
  fi
  stop_all
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
count=$(printf '%s\n' "$sorted" | wc -l)
echo "SIGTERM to the end, $count rounds: median $(printf '%s\n' "$sorted" | sed -n "$(( (count + 1) / 2 ))p") ms," \
     "worst $(printf '%s\n' "$sorted" | tail -1) ms"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
