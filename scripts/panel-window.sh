# shellcheck shell=bash
# Sourced by the scripts and tests that start the panel on an X server and
# look for its window there (xwininfo, from x11-utils).

# The windows on the screen, as xwininfo lists them; nothing when a window
# went while it walked the tree (it fails then), which the next look shows.
window_tree() { xwininfo -root -tree 2>/dev/null || true; }

# The panel's main window: titled Tarvolin, with its 307 x 312 client area.
# A warning box bears the same title but another size.
panel_window() { window_tree | awk '/"Tarvolin": \(/ && / 307x312\+/ { print $1; exit }'; }

# The warning box, if one is shown: titled Tarvolin like the main window, but
# of another size.
shown_box() {
  local id
  for id in $(window_tree | awk '/"Tarvolin": \(/ && !/ 307x312\+/ { print $1 }'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo "$id"; return; fi
  done
}

# After a click on Auto Scan: waits up to 30 s until the emulated module
# whose log is <log> has been found (its auto mode switched off) or the
# warning box shows, and prints the box's id in the second case.
wait_for_found_or_box() {  # <log>
  local box _
  for _ in $(seq 1 300); do
    grep -q '^AUTOMODE off' "$1" && return 0
    box=$(shown_box)
    [ -n "$box" ] && { echo "$box"; return 0; }
    sleep 0.1
  done
}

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
