# shellcheck shell=bash
# Sourced by the shell tests that run the panel against emulated modules with
# the control's trace on (ZD6AX_TRACE=1): what the trace tells about a run.

# Whether the trace in <log> shows a request on <port> (COM3) at <speed>
# that the control gave up on: the module there listens at that speed, so it
# answered late, as a module process that a loaded machine did not schedule
# in time does. Lines may end in CRLF (a Windows program's standard error).
module_was_late() {  # <log> <port> <speed>
  awk -v port="$2" -v speed="$3" '
    { sub(/\r$/, "") }
    $3 == "open" && $4 == port && !/ failed: / { open = 1; at = $NF }
    $3 == "speed" && $4 == "of" && $5 == port { at = $7 }
    $3 == "close" && $4 == port { open = 0 }
    $3 == "no" && $4 == "reply" && open && at == speed { late = 1 }
    END { exit !late }' "$1"
}
