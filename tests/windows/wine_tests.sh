#!/usr/bin/env bash
# Every Windows test under Wine; run inside scripts/wine-sandbox.sh by
# scripts/check-windows.sh.
#
#   wine_tests.sh <linux build> <windows build> [<windows-qt build>]
#
# The Qt programs are run from the windows-qt build's "staged" install tree.
# Appends "<number of tests> <what>" lines to $TARVOLIN_WINE_COUNTS.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
linux=${1:?usage: $0 <linux build> <windows build> [<windows-qt build>]}
windows=${2:?usage: $0 <linux build> <windows build> [<windows-qt build>]}
windows_qt=${3:-}
counts=${TARVOLIN_WINE_COUNTS:-/dev/null}
export TARVOLIN_WINE_RUN=$scripts/wine-run.sh

# GoogleTest's count of the tests that passed, from its output.
passed() { awk '/^\[  PASSED  \] [0-9]+ test/ { n += $4 } END { print n + 0 }' "$1"; }

echo "== the cross-built test programs, each one Wine run"
(cd "$windows" && ctest --output-on-failure)
echo "$(passed "$windows/Testing/Temporary/LastTest.log") cross-built" >>"$counts"

echo "== the Win32 line against tarvolin-emulator"
log=$(mktemp)
TARVOLIN_WIN_LINE_PROBE=$windows/tests/windows/win_line_probe.exe \
  "$linux/tests/windows/wine_line_e2e_test" 2>&1 | grep -v '^tarvolin-emulator: ' | tee "$log"
echo "$(passed "$log") line end-to-end" >>"$counts"

if [ -n "$windows_qt" ]; then
  echo "== the control with Qt"
  (cd "$windows_qt" && ctest --output-on-failure -R '^control_win_test$')
  echo "$(passed "$windows_qt/Testing/Temporary/LastTest.log") control with Qt" >>"$counts"

  # The programs as they are installed: with their DLLs and plugins.
  staged=$windows_qt/staged
  echo "== tarvolin-cli.exe against tarvolin-emulator"
  TARVOLIN_CLI_EXE=$staged/tarvolin-cli.exe \
    "$linux/tests/windows/wine_cli_e2e_test" 2>&1 | grep -v '^tarvolin-emulator: ' | tee "$log"
  echo "$(passed "$log") tarvolin-cli.exe" >>"$counts"

  echo "== the Python package on tarvolin-cli.exe"
  (cd "$here/../../python" &&
     TARVOLIN_CLI_EXE=$staged/tarvolin-cli.exe TARVOLIN_EMULATOR=$linux/emulator/tarvolin-emulator \
     PYTHONPATH=. PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -p no:cacheprovider -p no:tarvolin \
       -p tarvolin.pytest_plugin tests/test_windows_cli.py) | tee "$log"
  grep -q ' 2 passed' "$log" || { echo "FAIL: the Python package on tarvolin-cli.exe" >&2; exit 1; }
  echo "2 python" >>"$counts"

  echo "== the panel on a private X server"
  "$here/panel_wine_test.sh" "$staged/tarvolin.exe" "$linux/emulator/tarvolin-emulator" \
    "$linux/tests/shutdown/x_window_tool"
  echo "1 panel" >>"$counts"

fi
rm -f "$log"
