#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (every finding stops the program) and runs every test on it.
#
# Clang, in a build folder of its own: it builds the instrumented tree faster
# than GCC on this project and is the compiler of the fuzz targets, so one
# toolchain serves both runtime checks, while the GCC build stays plain.
#
# Leaks of Qt's own libraries and the system libraries below it are
# suppressed in tests/sanitizers/lsan.supp, each with its reason; leaks in
# our code are never suppressed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_ASAN_BUILD_DIR:-$root/build-asan}
"$root/scripts/deps.sh" test

# The build runs the tests too (gtest lists them), so the options hold from here.
# Not strict_string_checks: libxkbcommon (under Qt's X plugin) gives strndup
# a counted name without a terminating zero, which that check calls an overflow.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0

cmake -S "$root" -B "$build" --preset asan >/dev/null
cmake --build "$build" -j "$(nproc)"

# Tests never see a real screen or the machine's own serial ports. The
# instrumented programs run a few times slower; the tests' deadlines allow it.
export QT_QPA_PLATFORM=offscreen
export ZD6AX_PORTS=
cd "$build"
ctest --output-on-failure -j "$(nproc)"
echo "Sanitizer run: done"
