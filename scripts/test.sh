#!/usr/bin/env bash
# Builds the project and runs every test: the suite on the GCC build (warnings
# as errors), then the further checks that CI runs.
#
#   test.sh                   everything
#   test.sh --quick [ARGS..]  only the GCC build and its suite; ARGS go to ctest
#
# Every step runs, also after one has failed, so that one failure hides no
# other result; each shows its own output as it goes. A table of the steps,
# each passed or failed with its time, closes the run, and the exit status
# is 1 when any step failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_BUILD_DIR:-$root/build}

quick=false
if [ "${1:-}" = "--quick" ]; then quick=true; shift; fi
ctest_args=("$@")

names=()
results=()
times=()

table() {
  local i width=4
  for i in "${!names[@]}"; do [ ${#names[i]} -gt $width ] && width=${#names[i]}; done
  printf '\n%-*s  %-7s  %s\n' "$width" step result time
  for i in "${!names[@]}"; do
    printf '%-*s  %-7s  %s\n' "$width" "${names[i]}" "${results[i]}" "${times[i]}"
  done
}

# Ctrl-C ends the whole run, not just the step under way.
trap 'table; echo "interrupted" >&2; exit 130' INT TERM

# step NAME FUNCTION: runs FUNCTION in a subshell of its own that stops at
# its first failing command, and records how it went.
step() {
  local name=$1 started rc
  shift
  printf '\n=== %s (%s)\n' "$name" "$(date +%T)"
  started=$(date +%s)
  set +e
  # Not in a condition: there `set -e` would be off inside the subshell too.
  ( set -e; "$@" )
  rc=$?
  set -e
  local took=$(( $(date +%s) - started ))
  names+=("$name")
  times+=("$(printf '%d:%02d' $(( took / 60 )) $(( took % 60 )))")
  if [ $rc -eq 0 ]; then results+=(passed); else results+=(failed); fi
  return 0
}
# A step that cannot run because the one it needs failed: it counts as failed.
not_run() {
  printf '\n=== %s: not run, %s\n' "$1" "$2"
  names+=("$1")
  results+=("not run")
  times+=("-")
}
passed() { [ "${results[${#results[@]} - 1]}" = passed ]; }

gcc_build() { "$root/scripts/build.sh" --all; }
suite() {
  # Tests never see a real screen or the machine's own serial ports.
  export QT_QPA_PLATFORM=offscreen
  export ZD6AX_PORTS=
  cd "$build"
  ctest --output-on-failure -j "$(nproc)" ${ctest_args[@]+"${ctest_args[@]}"}
}
package() {
  if [ "$(id -u)" -eq 0 ]; then
    "$root/scripts/check-package.sh"
  else
    echo "not root: the throwaway root needs root, so it is skipped here (CI runs it)"
    "$root/scripts/check-package.sh" --no-root
  fi
}

step "build with GCC, warnings as errors" gcc_build
if passed; then
  step "test suite" suite
else
  not_run "test suite" "the build failed"
fi

if ! $quick; then
  step "Release build with Clang" "$root/scripts/check-clang.sh"
  step "Debian package: build, install tree, lintian, install into a throwaway root" package
  step "every test with AddressSanitizer and UndefinedBehaviorSanitizer" "$root/scripts/check-sanitizers.sh"
  step "fuzzing, 60 s per target" "$root/scripts/check-fuzz.sh"
  step "Windows: MinGW-w64 cross-build, its tests under Wine, the installer" "$root/scripts/check-windows.sh"
fi

table
for result in "${results[@]}"; do
  [ "$result" = passed ] || exit 1
done
