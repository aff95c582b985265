#!/usr/bin/env bash
# Starting the panel with nowhere to show its window: one line on standard
# error and exit status 1, never Qt's abort. A platform asked for that needs
# no display (offscreen), by QT_QPA_PLATFORM or by Qt's -platform option,
# still starts.
#
#   no_display_test.sh <tarvolin>
set -euo pipefail
program=${1:?usage: $0 <tarvolin>}
line="tarvolin: no display; set DISPLAY or run under a desktop session"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Runs the panel with only the given variables (no port listed) and its
# arguments; the case's name comes first.
run() {  # <case> <VAR=value...> -- <arguments...>
  local name=$1 vars=()
  shift
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  env -i PATH="$PATH" HOME="$work" ZD6AX_PORTS= "${vars[@]}" "$program" "$@" \
    >"$work/out" 2>"$work/err" &
  pid=$!
}

refused() {  # <case> <VAR=value...> -- <arguments...>
  local name=$1 status=0
  run "$@"
  wait "$pid" 2>/dev/null || status=$?
  if [ "$status" -ne 1 ]; then
    fail "$name: exit status $status, not 1: $(cat "$work/err")"
  elif [ "$(cat "$work/err")" != "$line" ]; then
    fail "$name: standard error is not the one line: $(cat "$work/err")"
  elif [ -s "$work/out" ]; then
    fail "$name: wrote to standard output: $(cat "$work/out")"
  else
    echo "$name: refused with the line, status 1"
  fi
}

# Still running a second later, and nothing of the refusal said: the panel
# went on to start.
starts() {  # <case> <VAR=value...> -- <arguments...>
  local name=$1
  run "$@"
  sleep 1
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$name: starts"
  else
    local status=0
    wait "$pid" || status=$?
    fail "$name: ended with status $status: $(cat "$work/err")"
  fi
  ! grep -q 'no display' "$work/err" || fail "$name: said there was no display"
}

refused "no DISPLAY, no WAYLAND_DISPLAY" --
refused "both empty" DISPLAY= WAYLAND_DISPLAY= --
refused "QT_QPA_PLATFORM=xcb" QT_QPA_PLATFORM=xcb --
refused "QT_QPA_PLATFORM=wayland;xcb" "QT_QPA_PLATFORM=wayland;xcb" --
refused "-platform xcb" -- -platform xcb
refused "QT_QPA_PLATFORM=offscreen, -platform wayland" QT_QPA_PLATFORM=offscreen -- -platform wayland
starts "QT_QPA_PLATFORM=offscreen" QT_QPA_PLATFORM=offscreen --
starts "-platform offscreen" -- -platform offscreen
starts "QT_QPA_PLATFORM=xcb, --platform offscreen" QT_QPA_PLATFORM=xcb -- --platform offscreen
exit "$failed"
