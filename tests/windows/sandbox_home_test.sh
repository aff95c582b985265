#!/usr/bin/env bash
# The Wine sandbox leaves the user's home folder as it found it: runs
# COMMAND in scripts/wine-sandbox.sh and fails when any of the places where
# Wine writes into a home folder changed meanwhile (an entry added, removed
# or rewritten): the default prefix ~/.wine, the desktop entries, menus,
# icons and file types of Wine's menu builder, and Wine's download cache.
# Only those: a desktop session writes elsewhere in the home folder at any
# time.
#
#   sandbox_home_test.sh COMMAND [ARGS..]
#
# Passes COMMAND's exit status on when the home folder is unchanged.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS..]" >&2; exit 2; }

data=${XDG_DATA_HOME:-$HOME/.local/share}
config=${XDG_CONFIG_HOME:-$HOME/.config}
cache=${XDG_CACHE_HOME:-$HOME/.cache}
places=("$HOME/.wine" "$data/applications" "$data/icons" "$data/desktop-directories" "$data/mime"
        "$config/menus" "$cache/wine")

# Every entry under those places: its path, type, size and time of change
# (a place that is not there is listed as missing).
listing() {
  local place
  for place in "${places[@]}"; do
    if [ -e "$place" ]; then
      find "$place" -printf '%p %y %s %T@\n'
    else
      echo "$place missing"
    fi
  done | sort
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
listing >"$work/before"
rc=0
"$scripts/wine-sandbox.sh" "$@" || rc=$?
listing >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/diff"; then
  echo "FAIL: the Wine sandbox changed the home folder $HOME (< before, > after):" >&2
  cat "$work/diff" >&2
  exit 1
fi
echo "the home folder unchanged by the Wine sandbox ($(grep -vc ' missing$' "$work/after") entries in ${places[*]#"$HOME"/})"
exit $rc
