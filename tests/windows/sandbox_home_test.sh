#!/usr/bin/env bash
# The Wine sandbox leaves the home folder it is started from as it found it:
# runs COMMAND in scripts/wine-sandbox.sh with a home folder of this test's
# own, laid out as a desktop user's (the folders where Wine's menu builder
# writes its desktop entries, menus, icons and file types already there,
# each with a file in it), and fails when anything in it was added, removed
# or rewritten meanwhile. A home of its own, because on a shared machine
# other programs write into the real one at any time.
#
#   sandbox_home_test.sh COMMAND [ARGS..]
#
# Passes COMMAND's exit status on when the home folder is unchanged.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS..]" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
for place in .local/share/applications .local/share/icons/hicolor .local/share/desktop-directories \
             .local/share/mime/packages .config/menus/applications-merged .cache; do
  mkdir -p "$home/$place"
  echo "the user's own" >"$home/$place/mine"
done
export HOME=$home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME

# Every entry: its path, type, size and time of change.
listing() { find "$home" -printf '%P %y %s %T@\n' | sort; }

listing >"$work/before"
rc=0
"$scripts/wine-sandbox.sh" "$@" || rc=$?
listing >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/diff"; then
  echo "FAIL: the Wine sandbox changed the home folder it was started from (< before, > after):" >&2
  cat "$work/diff" >&2
  exit 1
fi
echo "the home folder the Wine sandbox was started from is unchanged ($(wc -l <"$work/after") entries)"
exit $rc
