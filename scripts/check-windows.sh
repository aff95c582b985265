#!/usr/bin/env bash
# The Windows step: the MinGW-w64 cross-build and its tests under Wine, in the
# sandbox of scripts/wine-sandbox.sh, against tarvolin-emulator on Linux.
#
#   check-windows.sh
#
# Always: the toolkit-free parts cross-built with warnings as errors (preset
# windows), their test programs under Wine, the Win32 line end to end against
# emulated modules, and a traced Wine start that opens no serial device of
# this machine. With the Qt SDK for Windows (TARVOLIN_QT_WINDOWS, or
# ../shared/toolchains/qt6-mingw-w64 beside the checkout; see
# scripts/build-qt-windows.sh) also tarvolin.exe and tarvolin-cli.exe (preset
# windows-qt), the DLLs they need, tarvolin-cli.exe and the panel under Wine
# against emulated modules, and the installer: installed, started and
# uninstalled (on a prefix that reports Windows 10), refused on one that
# reports Windows 7, and cancelled with a copy installed. Without it, one
# line says that those were skipped and why.
#
# Needs the Linux build (scripts/build.sh --all) for the emulator and the
# Linux sides of the tests. Without Wine or MinGW it is skipped with the
# reason, and so are the Qt steps without the SDK, except under CI=true,
# where either fails the step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=${TARVOLIN_BUILD_DIR:-$root/build}
linux=$(cd "$linux" 2>/dev/null && pwd || echo "$linux")
# The presets are found in the folder that CMake runs in.
cd "$root"
started=$(date +%s)
step() { printf -- '--- %s (%s)\n' "$1" "$(date +%T)"; }

# Installs what is missing where it can (as root); names it otherwise.
"$root/scripts/deps.sh" windows || true
missing=()
for tool in wine x86_64-w64-mingw32-g++-posix makensis strace unshare Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: the Windows step needs ${missing[*]} (scripts/deps.sh windows)" >&2
    exit 1
  fi
  echo "Windows step skipped: ${missing[*]} not installed (scripts/deps.sh windows)"
  exit 0
fi

sdk=
for candidate in "${TARVOLIN_QT_WINDOWS:-}" "$root/../shared/toolchains/qt6-mingw-w64"; do
  if [ -n "$candidate" ] && [ -f "$candidate/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] &&
     [ -f "$candidate/plugins/platforms/qwindows.dll" ]; then
    sdk=$(cd "$candidate" && pwd)
    break
  fi
done

step "cross-build of the toolkit-free parts (MinGW-w64, warnings as errors)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
windows=$root/build-windows

step "the Linux sides of the Wine tests"
linux_targets=(tarvolin-emulator wine_line_e2e_test)
[ -n "$sdk" ] && linux_targets+=(wine_cli_e2e_test x_window_tool)
cmake --build "$linux" -j "$(nproc)" --target "${linux_targets[@]}"

windows_qt=
if [ -n "$sdk" ]; then
  step "cross-build of tarvolin.exe and tarvolin-cli.exe with Qt from $sdk, and the installer"
  TARVOLIN_QT_WINDOWS=$sdk cmake --preset windows-qt -DTARVOLIN_QT_WINDOWS="$sdk" >/dev/null
  cmake --build --preset windows-qt -j "$(nproc)"
  windows_qt=$root/build-windows-qt
  rm -rf "$windows_qt/staged"
  cmake --install "$windows_qt" --prefix "$windows_qt/staged" >/dev/null
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_qt/CMakeCache.txt")
  floor() { sed -n "s/^TARVOLIN_WINDOWS_FLOOR_$1:INTERNAL=//p" "$windows_qt/CMakeCache.txt"; }
  "$root/tests/windows/install_check.sh" "$windows_qt/staged" "$version" "$(floor WINNT)" "$(floor NTDDI)" "$(floor BUILD)"
  (cd "$windows_qt" && cpack -G NSIS >/dev/null)
else
  why="no Qt SDK for Windows in \$TARVOLIN_QT_WINDOWS (${TARVOLIN_QT_WINDOWS:-unset}) or $root/../shared/toolchains/qt6-mingw-w64"
  if [ "${CI:-}" = true ]; then
    echo "FAIL: the Windows step needs the Qt SDK for Windows under CI: $why; build one with scripts/build-qt-windows.sh" >&2
    exit 1
  fi
  echo "Windows Qt steps skipped (tarvolin.exe, tarvolin-cli.exe, their Wine runs, the installer): $why; build one with scripts/build-qt-windows.sh"
fi

step "under Wine"
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
# On a private X server, which Wine's desktop takes at the sandbox's start.
# Each sandbox is started from a home folder that it must leave as it was.
in_wine() { "$root/scripts/with-xvfb.sh" "$root/tests/windows/sandbox_home_test.sh" "$@"; }
TARVOLIN_WINE_COUNTS=$counts in_wine "$root/tests/windows/wine_tests.sh" "$linux" "$windows" "$windows_qt"

if [ -n "$sdk" ]; then
  installer=$(ls "$windows_qt"/tarvolin-*-win64.exe)
  tool=$linux/tests/shutdown/x_window_tool
  step "the installer under Wine, in a fresh prefix: install, start, uninstall"
  in_wine "$root/tests/windows/installer_wine_test.sh" "$installer" "$linux/emulator/tarvolin-emulator" "$tool"
  echo "1 installer" >>"$counts"
  step "the installer's pages under Wine: refused on Windows 7, a Cancel that keeps the installed copy"
  TARVOLIN_WINE_WINDOWS=win7 in_wine "$root/tests/windows/installer_pages_wine_test.sh" refused "$installer" "$tool"
  in_wine "$root/tests/windows/installer_pages_wine_test.sh" cancelled "$installer" "$tool"
  echo "2 installer-pages" >>"$counts"
fi

step "a traced Wine start opens no serial device of this machine"
"$root/tests/windows/no_host_serial_test.sh" "$linux/emulator/tarvolin-emulator" \
  "$windows/tests/windows/win_line_probe.exe"

total=$(awk '{ n += $1 } END { print n + 0 }' "$counts")
echo "Windows step passed in $(( $(date +%s) - started )) s: $total tests under Wine ($(awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }' "$counts"))${sdk:+, with the Qt SDK}"
