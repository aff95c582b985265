#!/usr/bin/env bash
# Builds the project and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
# Tests never see a real screen or the machine's own serial ports.
export QT_QPA_PLATFORM=offscreen
export ZD6AX_PORTS=${ZD6AX_PORTS-}
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
