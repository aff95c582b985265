# shellcheck shell=bash
# Sourced by the desktop tests: one emulated module, and ending the panel. The panel is only ever offered the
# module's pty link, never this machine's own serial ports.

# A TKV350A at 38400 bit/s on a pty published as <work>/module, taking its
# commands from the FIFO <work>/module.in and logging to <work>/module.log.
start_module() {  # <tarvolin-emulator> <work>
  local emulator=$1 work=$2
  rig_work=$work
  mkfifo "$work/module.in"
  # Held open both ways, so the emulator never reads an end of input.
  exec {rig_commands}<>"$work/module.in"
  "$emulator" --model FWR-K0941 --speed 38400 --link "$work/module" --stay \
    <&"$rig_commands" >"$work/module.log" 2>&1 &
  rig_emulator=$!
  for _ in $(seq 1 200); do
    [ -e "$work/module" ] && return 0
    sleep 0.05
  done
  cat "$work/module.log" >&2
  echo "FAIL: the emulator did not start" >&2
  return 1
}

stop_rig() {
  [ -n "${rig_emulator:-}" ] && kill "$rig_emulator" 2>/dev/null
  wait 2>/dev/null || true
  [ -n "${rig_work:-}" ] && rm -rf "$rig_work"
  return 0
}

# Starts panel_atspi.py <mode> [args...] in the background (its pid in
# atspi_pid), and returns once it listens on the accessibility bus: a panel
# started after that learns of its listeners as it starts. (Qt may miss a
# listener that comes while it starts.)
start_listening() {  # <work> <mode> [args...]
  local work=$1 ready=$1/listening
  shift
  rm -f "$ready"
  /usr/bin/python3 "$TARVOLIN_HERE/panel_atspi.py" "$@" --ready "$ready" &
  atspi_pid=$!
  for _ in $(seq 1 300); do
    [ -e "$ready" ] && return 0
    kill -0 "$atspi_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "FAIL: panel_atspi.py $1 did not start listening" >&2
  return 1
}

# Waits up to 20 s for the panel <pid> to end after <what>, and expects
# status 0.
expect_panel_ended() {  # <pid> <what> <panel log>
  local pid=$1 what=$2 log=$3 status=0
  for _ in $(seq 1 400); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "FAIL: $what: still running 20 s later" >&2
    return 1
  fi
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $what: exit status $status" >&2
    cat "$log" >&2
    return 1
  fi
  echo "$what: the panel ended with status 0"
}

# The module's log from line <from> on shows its auto mode switched off (the
# scan) and then on again (the unload), and the port closed.
expect_auto_mode_back_on() {  # <module log> <from line>
  local log=$1 from=$2
  for _ in $(seq 1 100); do
    tail -n "+$from" "$log" | grep -q '^CLIENT closed' && break
    sleep 0.05
  done
  tail -n "+$from" "$log" |
    awk '/^AUTOMODE off/ { off = 1 } off && /^AUTOMODE on/ { on = 1 } /^CLIENT closed/ { closed = 1 }
         END { exit !(on && closed) }' || {
    echo "FAIL: the module's auto mode was not switched back on, or its port not closed:" >&2
    tail -n "+$from" "$log" >&2
    return 1
  }
  echo "the module's auto mode is back on and its port closed"
}
