#!/usr/bin/env bash
# Configures and builds the project into build/ (or $TARVOLIN_BUILD_DIR),
# with the presets of CMakePresets.json.
#
#   build.sh                  the panel and the emulator only (what run.sh needs)
#   build.sh --all            everything, tests included, warnings as errors
#   build.sh [--all] TARGET.. just those targets
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}

all=false
if [ "${1:-}" = "--all" ]; then all=true; shift; fi

if $all; then
  "$root/scripts/deps.sh" test
  cmake -S "$root" -B "$build" --preset dev >/dev/null
  cmake --build "$build" -j "$(nproc)" ${1:+--target} "$@"
else
  "$root/scripts/deps.sh" run
  # A fresh tree is configured without the tests, so that running the panel
  # needs nothing but CMake, a compiler and Qt; a tree that the tests have
  # configured keeps its settings.
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" >/dev/null
  else
    cmake -S "$root" -B "$build" --preset run >/dev/null
  fi
  if [ $# -eq 0 ]; then set -- tarvolin tarvolin-cli tarvolin-emulator; fi
  cmake --build "$build" -j "$(nproc)" --target "$@"
fi
