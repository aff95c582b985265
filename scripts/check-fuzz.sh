#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, every finding fatal) and runs each for a while
# from its seeds in fuzz/corpus/<target>/. Fails on the first finding and
# keeps the input that caused it under the build folder.
#
#   check-fuzz.sh [SECONDS]   seconds per target, 60 unless given
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
targets=(frame_decoder module_link)
"$root/scripts/deps.sh" test

cmake -S "$root" -B "$build" --preset fuzz >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

for target in "${targets[@]}"; do
  # New inputs go to a scratch folder, never into the seeds in the tree.
  work="$build/fuzz-run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  echo "--- $target: ${seconds}s"
  if ! "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$root/fuzz/corpus/$target" \
      >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "FAIL: $target found a problem; the input is in $work/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log" || true
done
echo "Fuzzing: done"
