#!/bin/sh
# The README's bench script, run as it stands there, against emulated modules
# whose model names hold blanks (ZD6-01, ZD6-02) and one whose name does not.
#
#   readme_script_test.sh <tarvolin-cli> <tarvolin-emulator> <README.md>
set -eu
cli=${1:?usage: $0 <tarvolin-cli> <tarvolin-emulator> <README.md>}
emulator=${2:?usage: $0 <tarvolin-cli> <tarvolin-emulator> <README.md>}
readme=${3:?usage: $0 <tarvolin-cli> <tarvolin-emulator> <README.md>}

work=$(mktemp -d)
module=
cleanup() {
  [ -n "$module" ] && kill "$module" 2>/dev/null && wait "$module" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The first sh block after the script's introduction.
awk '/^A bench script that writes a pattern/ { found = 1 }
     found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$readme" >"$work/bench.sh"
[ -s "$work/bench.sh" ] || { echo "FAIL: no bench script found in $readme"; exit 1; }

# tarvolin-cli as the script calls it: by its name, on the PATH.
mkdir "$work/bin"
ln -s "$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")" "$work/bin/tarvolin-cli"

failed=0
for model in "ZD6-01|ZD6-01 (ODM)" "ZD6-02|ZD6-02 (ODM)" "TKV350A|TKV350A"; do
  word=${model%%|*}
  name=${model#*|}
  "$emulator" --model "$word" --speed 38400 --link "$work/com3" --stay >"$work/module.log" 2>&1 &
  module=$!
  for _ in $(seq 100); do grep -q '^READY' "$work/module.log" && break; sleep 0.1; done
  status=0
  out=$(PATH="$work/bin:$PATH" ZD6AX_PORTS="COM3=$work/com3" sh "$work/bench.sh" 2>&1) || status=$?
  kill "$module"; wait "$module" 2>/dev/null || true
  module=
  case "$out" in
    "PASS $name on COM3 ("*) [ "$status" -eq 0 ] && { echo "$word: $out"; continue; } ;;
  esac
  echo "FAIL $word: exit $status: $out"
  failed=1
done
exit $failed
