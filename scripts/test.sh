#!/usr/bin/env bash
# Builds the project and runs every test: the suite on the GCC build (warnings
# as errors), then the further checks that CI runs.
#
#   test.sh                   everything
#   test.sh --quick [ARGS..]  only the GCC build and its suite; ARGS go to ctest
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}

quick=false
if [ "${1:-}" = "--quick" ]; then quick=true; shift; fi

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

step "build with GCC, warnings as errors"
"$root/scripts/build.sh" --all
step "test suite"
(
  # Tests never see a real screen or the machine's own serial ports.
  export QT_QPA_PLATFORM=offscreen
  export ZD6AX_PORTS=
  cd "$build"
  ctest --output-on-failure -j "$(nproc)" "$@"
)
$quick && exit 0

step "Release build with Clang"
"$root/scripts/check-clang.sh"

step "Debian package: build, install tree, lintian, install into a throwaway root"
if [ "$(id -u)" -eq 0 ]; then
  "$root/scripts/check-package.sh"
else
  echo "not root: the throwaway root needs root, so it is skipped here (CI runs it)"
  "$root/scripts/check-package.sh" --no-root
fi

step "every test with AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/check-sanitizers.sh"
step "fuzzing, 60 s per target"
"$root/scripts/check-fuzz.sh"

step "Windows: MinGW-w64 cross-build, its tests under Wine, the installer"
"$root/scripts/check-windows.sh"
