#!/usr/bin/env bash
# The installer with its pages under Wine, on the sandbox's X server, as a
# user answers them with the keyboard. Run inside scripts/with-xvfb.sh
# scripts/wine-sandbox.sh (a fresh prefix each time).
#
#   installer_pages_wine_test.sh refused <installer.exe> <x_window_tool>
#       The prefix reports a Windows older than the floor (run the sandbox
#       with TARVOLIN_WINE_WINDOWS=win7): the installer says so in a message
#       box before any page and installs nothing, with its pages or
#       silently (/S, exit code 2).
#   installer_pages_wine_test.sh cancelled <installer.exe> <x_window_tool>
#       With a copy installed: "Yes" to removing it, then Cancel on the
#       welcome page leaves that copy installed and working.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
usage="usage: $0 refused|cancelled <installer.exe> <x_window_tool>"
what=${1:?$usage}
installer=${2:?$usage}
tool=${3:?$usage}
[ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ] ||
  { echo "run it inside scripts/with-xvfb.sh scripts/wine-sandbox.sh" >&2; exit 2; }
run() { "$scripts/wine-run.sh" "$@"; }
pid=
fail() {
  echo "FAIL: $*" >&2
  xwininfo -root -tree | grep '"' >&2 || true
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}

drive=$(readlink -f "$WINEPREFIX/drive_c")
folder="$drive/Program Files/Tarvolin"
apps='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvolin'
caption="$(basename "$installer" | sed 's/^tarvolin-\(.*\)-win64\.exe$/Tarvolin \1 Setup/')"

# The installer's windows by their caption: a message box is small, a page
# of the wizard is the wizard's size.
window() {  # box|page: the id of such a window that shows, or nothing
  local id size
  while read -r id size; do
    local height=${size#*x}
    height=${height%%+*}
    if { [ "$1" = box ] && [ "$height" -lt 250 ]; } || { [ "$1" = page ] && [ "$height" -ge 250 ]; }; then
      xwininfo -id "$id" | grep -q 'Map State: IsViewable' && { echo "$id"; return; }
    fi
  done < <(xwininfo -root -tree | awk -v name="\"$caption\":" 'index($0, name) { print $1, $(NF - 1) }')
}
wait_for() {  # box|page <what it is>
  local id
  for _ in $(seq 300); do
    id=$(window "$1")
    [ -n "$id" ] && { echo "$id"; return; }
    kill -0 "$pid" 2>/dev/null || fail "the installer ended before the $2 showed"
    sleep 0.1
  done
  fail "no $2 within 30 s"
}
ended_with=
wait_for_end() {  # sets ended_with to the installer's exit code
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the installer is still running 30 s later"
  ended_with=0
  wait "$pid" || ended_with=$?
  pid=
}
installed() { [ -e "$folder" ] || run reg query "$apps" >/dev/null 2>&1; }

case $what in
refused)
  run cmd /c ver | tr -d '\r' | grep -q 'Windows 6\.' || fail "the prefix does not report a Windows older than 10"
  run "$installer" >/dev/null 2>&1 &
  pid=$!
  box=$(wait_for box "message box")
  [ -z "$(window page)" ] || fail "a page of the wizard shows beside the message box"
  echo "refused with a message box ($box), before any page"
  "$tool" close "$box"
  wait_for_end
  installed && fail "something was installed after the refusal"
  status=0
  run "$installer" /S || status=$?
  [ "$status" -eq 2 ] || fail "a silent install on an older Windows ended with $status, not 2"
  installed && fail "a silent install on an older Windows installed something"
  echo "a silent install is refused too (exit code 2): nothing on the drive or in the registry"
  ;;
cancelled)
  run "$installer" /S
  installed || fail "the first copy did not install"
  before=$(cd "$folder" && find . -type f | sort)
  run "$installer" >/dev/null 2>&1 &
  pid=$!
  box=$(wait_for box "question about the installed copy")
  "$tool" key "$box" y
  page=$(wait_for page "welcome page")
  "$tool" key "$page" Escape
  box=$(wait_for box "question whether to quit")
  "$tool" key "$box" y
  wait_for_end
  echo "answered Yes to removing the installed copy, then cancelled: exit code $ended_with"
  [ "$(cd "$folder" && find . -type f | sort)" = "$before" ] || fail "the installed copy's files changed"
  run reg query "$apps" /v UninstallString >/dev/null || fail "the installed copy is gone from Apps & features"
  run "$folder/tarvolin-cli.exe" --version | tr -d '\r' | grep -q '^tarvolin-cli ' ||
    fail "the installed copy's tarvolin-cli.exe does not run"
  echo "the installed copy is still there, listed and working"
  ;;
*) echo "$usage" >&2; exit 2 ;;
esac
