#!/usr/bin/env bash
# Builds the whole tree, tests and benchmarks included, as a Release build
# with Clang and warnings as errors: the other compiler a packager may use.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_CLANG_BUILD_DIR:-$root/build-clang}
"$root/scripts/deps.sh" test bench
cmake -S "$root" -B "$build" --preset clang-release >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "Clang Release build: done"
