# shellcheck shell=bash
# Sourced by the scripts and tests that start the panel on an X server and
# look for its window there (xwininfo, from x11-utils).

# The panel's main window: titled Tarvolin, with its 307 x 312 client area.
# A warning box bears the same title but another size.
panel_window() { xwininfo -root -tree | awk '/"Tarvolin": \(/ && / 307x312\+/ { print $1; exit }'; }

# Waits up to 30 s (a loaded machine may take a while to start Qt) for the
# panel started as <pid> to show its main window, and prints the window's id.
# With --viewable the window must also be mapped by then. Fails with the
# reason on standard error when the process ends first or time runs out.
wait_for_panel_window() {  # <pid> [--viewable]
  local id _
  for _ in $(seq 1 300); do
    id=$(panel_window)
    if [ -n "$id" ] &&
      { [ "${2:-}" != --viewable ] || xwininfo -id "$id" | grep -q 'Map State: IsViewable'; }; then
      echo "$id"
      return 0
    fi
    kill -0 "$1" 2>/dev/null || { echo "the panel exited before its window showed" >&2; return 1; }
    sleep 0.1
  done
  echo "no Tarvolin window${2:+ shown} within 30 s" >&2
  return 1
}
