# shellcheck shell=bash
# Sourced by run.sh and screenshot.sh: the demo bench, two emulated modules on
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
