#!/usr/bin/env bash
# Runs a Windows program under Wine, but only inside scripts/wine-sandbox.sh:
# the machine's serial devices masked, a private prefix, and every COM link of
# that prefix leading to a pseudo-terminal (an emulated module) or nowhere.
#
#   wine-run.sh PROGRAM.exe [ARGS..]
#   wine-run.sh --check      only the checks
set -euo pipefail

fail() { echo "wine-run: $*; run it inside scripts/wine-sandbox.sh" >&2; exit 125; }

[ -n "${TARVOLIN_WINE_SANDBOX:-}" ] || fail "not inside the Wine sandbox"
[ "${WINEPREFIX:-}" = "$TARVOLIN_WINE_SANDBOX" ] || fail "WINEPREFIX is not the sandbox's own prefix"
null_rdev=$(stat -c '%t:%T' /dev/null)
shopt -s nullglob
for dev in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
  [ "$(stat -L -c '%t:%T' "$dev")" = "$null_rdev" ] || fail "$dev is not masked"
done
for link in "$WINEPREFIX"/dosdevices/com*; do
  target=$(readlink -f "$link" || true)
  case "$target" in
    /dev/pts/[0-9]*) ;;
    *) [ -e "$target" ] && fail "$(basename "$link") leads to $target, not to a pseudo-terminal" ;;
  esac
done
shopt -u nullglob

[ "${1:-}" = --check ] && exit 0
exec wine "$@"
