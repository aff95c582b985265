#!/usr/bin/env bash
# Installs a Tarvolin package into a fresh minimal Debian root (debootstrap)
# that holds none of the build packages, letting apt resolve its dependencies
# from the archive; then starts the panel there from the installed desktop
# entry's Exec line on a virtual X server, waits for its window and ends it
# with SIGTERM. Proves that the package's dependency list is complete and
# that the installed desktop entry starts the panel. Needs root and network.
#
#   check-package-install.sh tarvolin_<version>_<arch>.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "package install: FAIL: $*" >&2; exit 1; }

# Second half, run by the first under with-xvfb.sh: start the panel in the
# root from the installed desktop entry's Exec line, wait for its window and
# end it with SIGTERM.
if [ "${1:-}" = --start-in-root ]; then
  rootfs=${2:?} work=${3:?}
  . "$here/panel-window.sh"
  mkdir -p "$rootfs/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$rootfs/tmp/.X11-unix"
  cp "$XAUTHORITY" "$rootfs/tmp/xauthority"
  desktop=$rootfs/usr/share/applications/org.tarvolin.Tarvolin.desktop
  exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ *%[a-zA-Z]//g')
  [ -n "$exec_line" ] || fail "no Exec line in the installed desktop entry"
  # No port is listed: the panel only has to start and show its window.
  mkdir -p -m 700 "$rootfs/run/user/0"
  chroot "$rootfs" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DISPLAY="$DISPLAY" XAUTHORITY=/tmp/xauthority XDG_RUNTIME_DIR=/run/user/0 ZD6AX_PORTS= \
    sh -c "exec $exec_line" >"$work/panel.log" 2>&1 &
  pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
  id=$(wait_for_panel_window "$pid") || { cat "$work/panel.log" >&2; fail "no panel window"; }
  echo "started from the desktop entry (Exec=$exec_line): window $id"
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  trap - EXIT
  [ "$status" -eq 0 ] || { cat "$work/panel.log" >&2; fail "exit status $status after SIGTERM"; }
  exit 0
fi

deb=$(readlink -f "${1:?usage: $0 tarvolin_<version>_<arch>.deb}")
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap and chroot); run with --no-root to skip"
for tool in debootstrap Xvfb xauth xwininfo; do
  command -v "$tool" >/dev/null || fail "missing $tool: run scripts/deps.sh package"
done

mirror=${TARVOLIN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
rootfs=$(mktemp -d "${TMPDIR:-/tmp}/tarvolin-root.XXXXXX")
work=$(mktemp -d)
cleanup() {
  for m in tmp/.X11-unix dev/pts proc; do
    mountpoint -q "$rootfs/$m" && umount -l "$rootfs/$m"
  done
  rm -rf "$rootfs" "$work"
}
trap cleanup EXIT

start=$(date +%s)
debootstrap --variant=minbase "$suite" "$rootfs" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap $suite from $mirror"; }
echo "throwaway root: minimal $suite in $(( $(date +%s) - start )) s"
for p in cmake g++ qt6-base-dev qt6-serialport-dev libqt6core6 libqt6widgets6; do
  if chroot "$rootfs" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    fail "the throwaway root already holds $p"
  fi
done

mount -t proc proc "$rootfs/proc"
before=$(chroot "$rootfs" dpkg-query -W | wc -l)
cp "$deb" "$rootfs/tmp/"
env_in_root=(chroot "$rootfs" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin)
in_root() { "${env_in_root[@]}" "$@"; }
# apt fetches as root: the root's folders are not the sandbox user's to read.
apt=(apt-get -qq -o APT::Sandbox::User=root)
in_root "${apt[@]}" update
in_root DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends \
  "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get install"; }
echo "installed: $(in_root dpkg-query -W -f='${Package} ${Version}' tarvolin)," \
  "with $(( $(chroot "$rootfs" dpkg-query -W | wc -l) - before - 1 )) packages it depends on"
in_root tarvolin-cli --version
in_root tarvolin-emulator --help >/dev/null || fail "tarvolin-emulator --help"

# The Python package as installed: pytest from the archive finds its plugin
# through the entry point, and the example from the package's doc folder
# passes against an emulated module in the root (on the host's
# pseudo-terminals), the link its only port.
in_root DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends python3-pytest \
  >"$work/apt-pytest.log" 2>&1 || { tail -20 "$work/apt-pytest.log" >&2; fail "apt-get install python3-pytest"; }
mount --bind /dev/pts "$rootfs/dev/pts"
[ -e "$rootfs/dev/ptmx" ] || ln -s pts/ptmx "$rootfs/dev/ptmx"
in_root sh -c '
  set -e
  mkdir -p /tmp/bench && cd /tmp/bench
  cp /usr/share/doc/tarvolin/examples/test_led_pins.py .
  tarvolin-emulator --model TKV350A --speed 38400 --link /tmp/bench/com3 --stay </dev/null >emulator.log 2>&1 &
  for _ in $(seq 100); do [ -e com3 ] && break; sleep 0.05; done
  status=0
  ZD6AX_PORTS=COM3=/tmp/bench/com3 pytest-3 -p no:cacheprovider test_led_pins.py || status=$?
  kill $! && wait $! 2>/dev/null || true
  exit $status' >"$work/pytest.log" 2>&1 || { cat "$work/pytest.log" >&2; fail "the installed example under pytest"; }
echo "python package: $(grep -E "passed|failed" "$work/pytest.log" | tail -1)"

# The panel, started in the root on a private virtual X server whose socket
# and cookie the root shares.
"$here/with-xvfb.sh" "$0" --start-in-root "$rootfs" "$work"
echo "package install: done in $(( $(date +%s) - start )) s"
