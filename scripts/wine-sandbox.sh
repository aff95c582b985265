#!/usr/bin/env bash
# Runs a command in which Wine can reach no serial port of this machine.
#
#   wine-sandbox.sh COMMAND [ARGS..]
#
# A fresh Wine prefix maps the machine's own serial devices (/dev/ttyS0, the
# console here) to COM ports. So the command runs in a private mount
# namespace where /dev/null is mounted over every /dev/ttyS*, /dev/ttyUSB* and
# /dev/ttyACM*, with a private WINEPREFIX (made here, deleted afterwards) whose
# dosdevices hold no COM link at all: tests add links to emulated modules only
# (wine-com-link.sh). Inside, run Wine through scripts/wine-run.sh, which
# refuses to run anywhere else.
#
# The wineserver is started in the foreground of this session, with its own
# log: started by wine it would make itself a session leader, take the first
# pty it opens as its controlling terminal, and get SIGHUP (and write
# thousands of lines) when an emulated module goes away.
#
# Windows show on the X server of DISPLAY as it is when the sandbox starts.
#
# The prefix reports Windows 10, the oldest Windows the programs are for (a
# fresh prefix would report Windows 7, on which Qt 6 does not run).
#
# Environment: TARVOLIN_WINE_LOG names the wineserver's log (default: in the
# prefix, so gone afterwards); TARVOLIN_WINE_KEEP=1 keeps the prefix;
# TARVOLIN_WINE_WINDOWS=win7 (or another of winecfg's versions) makes the
# prefix report that Windows instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS..]" >&2
  exit 2
fi
command -v wine >/dev/null 2>&1 || { echo "wine-sandbox: wine is not installed (scripts/deps.sh windows)" >&2; exit 3; }

if [ "${TARVOLIN_WINE_SANDBOX_STAGE:-}" != inner ]; then
  # A private mount namespace (without root, inside a user namespace of our
  # own), and a private process namespace: whatever Wine leaves running (it
  # starts its services in sessions of their own) ends with the command.
  userns=()
  [ "$(id -u)" -eq 0 ] || userns=(--map-root-user)
  export TARVOLIN_WINE_SANDBOX_STAGE=inner
  exec unshare --mount --propagation private --pid --fork --mount-proc "${userns[@]}" -- "$0" "$@"
fi
unset TARVOLIN_WINE_SANDBOX_STAGE

# 1. Mask the machine's serial devices, and check that it took.
null_rdev=$(stat -c '%t:%T' /dev/null)
shopt -s nullglob
for dev in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
  mount --bind /dev/null "$dev"
  if [ "$(stat -L -c '%t:%T' "$dev")" != "$null_rdev" ]; then
    echo "wine-sandbox: could not mask $dev" >&2
    exit 1
  fi
done
shopt -u nullglob

# 2. A private prefix with no COM port in it.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tarvolin-wine.XXXXXX")
export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs: nothing here needs .NET or a browser.
export WINEDLLOVERRIDES="mscoree,mshtml=;${WINEDLLOVERRIDES:-}"
log=${TARVOLIN_WINE_LOG:-$prefix/wineserver.log}
server_pid=
cleanup() {
  local rc=$?
  if [ -n "$server_pid" ]; then
    wineserver -k 2>/dev/null || true
    # Ends on -k; a server that does not is ended by its id.
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null || true
  fi
  if [ "${TARVOLIN_WINE_KEEP:-0}" = 1 ]; then
    echo "wine-sandbox: prefix kept in $prefix" >&2
  else
    rm -rf "$prefix"
  fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server that every wine call of the command talks to, not a session
# leader (see above). -p: it stays until killed, so calls do not restart it.
/usr/lib/wine/wineserver64 -f -p >"$log" 2>&1 </dev/null &
server_pid=$!

# The first start fills the prefix, and starts Wine's desktop process, which
# shows every window of the command on the X server of DISPLAY, if there is
# one now (scripts/with-xvfb.sh around this script gives a private one).
# Wine then finds the (masked) host devices and links COM ports to them:
# those links go, and the ports it listed in the registry with them (the
# list itself stays, empty).
wine wineboot --init >/dev/null 2>&1 || true

rm -f "$prefix"/dosdevices/com* "$prefix"/dosdevices/lpt*
wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f >/dev/null 2>&1 || true

# 3. The Windows the prefix reports, and a check that it took.
windows=${TARVOLIN_WINE_WINDOWS:-win10}
case $windows in
  win7) reported=6.1. ;; win8) reported=6.2. ;; win81) reported=6.3. ;; win10) reported=10.0. ;; *) reported= ;;
esac
wine winecfg -v "$windows" >/dev/null 2>&1 || { echo "wine-sandbox: winecfg does not know Windows \"$windows\"" >&2; exit 1; }
if [ -n "$reported" ] && ! wine cmd /c ver 2>/dev/null | grep -q "Windows $reported"; then
  echo "wine-sandbox: the prefix does not report Windows $windows: $(wine cmd /c ver 2>&1 | tr -d '\r')" >&2
  exit 1
fi
export TARVOLIN_WINE_SANDBOX=$prefix
"$here/wine-run.sh" --check

"$@"
