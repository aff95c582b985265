#!/usr/bin/env bash
# tarvolin-cli.exe under Wine beside tarvolin-cli on Linux, against the same
# emulated bench (nothing answers on COM1, a TKV350A at 38400 on COM3): a
# scan, and a read of all pins at a known port and speed. farm-bench runs the
# two in turn and gives the Wine/Linux ratio pair by pair.
#
#   bench/wine_cli_bench.sh [RUNS]      (default 10 pairs per command)
#
# Needs the Linux build (build/, or $TARVOLIN_BUILD_DIR) and the Windows one
# with Qt (build-windows-qt/staged, from scripts/check-windows.sh with the
# SDK). Runs itself inside scripts/wine-sandbox.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=${TARVOLIN_BUILD_DIR:-$root/build}
exe=$root/build-windows-qt/staged/tarvolin-cli.exe
runs=${1:-10}

if [ -z "${TARVOLIN_WINE_SANDBOX:-}" ]; then
  for file in "$linux/cli/tarvolin-cli" "$linux/emulator/tarvolin-emulator" "$exe"; do
    [ -x "$file" ] || [ -f "$file" ] || { echo "wine_cli_bench: $file is missing (see the header)" >&2; exit 2; }
  done
  command -v farm-bench >/dev/null || { echo "wine_cli_bench: farm-bench is not on PATH" >&2; exit 2; }
  exec "$root/scripts/wine-sandbox.sh" "$0" "$@"
fi

links=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$links"
}
trap cleanup EXIT

module() {  # <com> [emulator options..]
  local com=$1
  shift
  "$linux/emulator/tarvolin-emulator" --model FWR-K0941 --speed 38400 --link "$links/com$com" --stay "$@" \
    </dev/null >"$links/emulator$com.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -L "$links/com$com" ] && break; sleep 0.05; done
  [ -L "$links/com$com" ] || { echo "wine_cli_bench: the emulator on COM$com did not start" >&2; exit 1; }
  ln -s "$links/com$com" "$WINEPREFIX/dosdevices/com$com"
}
module 1 --silent
module 3

linux_ports="COM1=$links/com1,COM3=$links/com3"
wine_ports='COM1=\\.\COM1,COM3=\\.\COM3'
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs pairs each, A = Wine, B = Linux"
for command in "scan" "--port COM3 --speed 38400 read"; do
  echo "== tarvolin-cli $command"
  # shellcheck disable=SC2086  # the command's words
  farm-bench -n "$runs" --timeout 600 --vs "env ZD6AX_PORTS=$linux_ports $linux/cli/tarvolin-cli $command" -- \
    env "ZD6AX_PORTS=$wine_ports" "$root/scripts/wine-run.sh" "$exe" $command
done
