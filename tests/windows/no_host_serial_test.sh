#!/usr/bin/env bash
# Wine reaches no serial device of this machine: one whole start of the Wine
# sandbox (a fresh prefix, Wine's own device set-up, a program asking for
# COM1, where a fresh prefix puts the machine's console, and for an emulated
# COM3) under strace. COM1 must not open. It must show no open of /dev/ttyS*, /dev/ttyUSB* or
# /dev/ttyACM*, whatever its outcome, no COM link of the prefix opened but
# COM3's, and COM3 opened through its link (so it saw Wine's opens: Wine
# opens a port by the link's name).
#
#   no_host_serial_test.sh <tarvolin-emulator> <win_line_probe.exe>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
emulator=${1:?usage: $0 <tarvolin-emulator> <win_line_probe.exe>}
probe=${2:?usage: $0 <tarvolin-emulator> <win_line_probe.exe>}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVOLIN_TEST_EMULATOR=$emulator TARVOLIN_TEST_PROBE=$probe TARVOLIN_TEST_WORK=$work TARVOLIN_SCRIPTS=$scripts

# --seccomp-bpf: only the open calls stop the traced processes.
strace -f -qq --seccomp-bpf -e trace=open,openat,openat2 -e signal=none -o "$work/trace" \
  "$scripts/wine-sandbox.sh" bash -c '
    set -euo pipefail
    "$TARVOLIN_TEST_EMULATOR" --speed 19200 --link "$TARVOLIN_TEST_WORK/module" --stay </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do [ -e "$TARVOLIN_TEST_WORK/module" ] && break; sleep 0.05; done
    ln -s "$TARVOLIN_TEST_WORK/module" "$WINEPREFIX/dosdevices/com3"
    printf "open \\\\\\\\.\\\\COM1 19200\nopen \\\\\\\\.\\\\COM3 19200\nquit\n" | "$TARVOLIN_SCRIPTS/wine-run.sh" "$TARVOLIN_TEST_PROBE" >"$TARVOLIN_TEST_WORK/probe.out"
    kill $!
  '

if grep -E '"/dev/tty(S|USB|ACM)[0-9]' "$work/trace"; then
  echo "FAIL: Wine opened a serial device of this machine (above)" >&2
  exit 1
fi
if grep -E 'dosdevices/com[0-9]+", [^)]*\) = [0-9]' "$work/trace" | grep -v 'dosdevices/com3"'; then
  echo "FAIL: Wine opened a COM link other than the emulated COM3 (above)" >&2
  exit 1
fi
# Wine keeps a device object for COM1 (no Unix file behind it): the open
# fails, one way or another.
if [ "$(sed -n 2p "$work/probe.out")" = "OPEN ok" ]; then
  echo "FAIL: COM1 opened:" >&2
  cat "$work/probe.out" >&2
  exit 1
fi
if ! grep -q '^OPEN ok' "$work/probe.out" || ! grep -qE 'dosdevices/com3", O_RDWR[^)]*\) = [0-9]' "$work/trace"; then
  echo "FAIL: the probe did not open the emulated COM3 through the prefix's link:" >&2
  cat "$work/probe.out" >&2
  grep -E 'dosdevices/com' "$work/trace" >&2 || true
  exit 1
fi
opens=$(wc -l <"$work/trace")
echo "no host serial device among $opens opens traced in one Wine start; COM3 opened through its link"
