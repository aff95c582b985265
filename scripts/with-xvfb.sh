#!/usr/bin/env bash
# Runs one command against a private virtual X server (Xvfb, no window
# manager) and stops the server when the command ends, passing on its exit
# status. The server picks a free display number itself and reports it once
# it accepts clients (-displayfd), so any number of these may start at the
# same moment: choosing the number beforehand, as `xvfb-run -a` does, lets two
# runs started together pick the same one and one of them fail. Clients need
# a cookie that only this run holds; the server listens on no TCP port. It
# never resets: by default an X server resets whenever its last client
# leaves, and a client that connects during that reset is turned away, which
# on a loaded machine happens to a test that starts a program just as a probe
# such as xwininfo ends.
#
#   with-xvfb.sh [--screen WxHxD] [--] command [args...]
# Standard input goes to the command; DISPLAY and XAUTHORITY are set for it.
set -euo pipefail
screen=1024x768x24
while [ $# -gt 0 ]; do
  case $1 in
    --screen) screen=${2:?--screen needs WxHxD}; shift 2 ;;
    --screen=*) screen=${1#*=}; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--screen WxHxD] [--] command [args...]" >&2; exit 2; }
for tool in Xvfb xauth; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh test" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvolin-x.XXXXXX")
server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server loads every cookie in its file whatever display it names, so the
# cookie can be written before the number is known; the clients' entry follows
# once it is.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/displayfd"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$dir/server" \
  3>"$dir/displayfd" </dev/null >"$dir/log" 2>&1 &
server=$!
number=
# The read ends when the server writes its number, or with nothing when the
# server exits first (the pipe's writer closes); a loaded machine may take
# a while to start it.
read -r -t 60 number <"$dir/displayfd" || true
if [ -z "$number" ]; then
  echo "with-xvfb: the X server did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=:$number XAUTHORITY=$dir/client
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

status=0
"$@" || status=$?
if ! kill -0 "$server" 2>/dev/null; then
  echo "with-xvfb: the X server on $DISPLAY ended before the command did:" >&2
  cat "$dir/log" >&2
elif [ "$status" -ne 0 ] && [ -s "$dir/log" ]; then
  echo "with-xvfb: the X server's log:" >&2
  cat "$dir/log" >&2
fi
exit "$status"
