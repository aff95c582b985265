#!/usr/bin/env bash
# Makes sure the Debian packages that a task needs are installed. As root it
# installs what is missing; otherwise it names it.
#
#   deps.sh run       building and running the panel and the emulator
#   deps.sh test      also every test, the other compiler, sanitizers and fuzzing
#   deps.sh package   also building and checking the Debian package
#   deps.sh bench     also the benchmarks
#   deps.sh windows   also the MinGW-w64 cross-build, Wine and the NSIS installer
set -euo pipefail

run=(cmake ninja-build g++ qt6-base-dev qt6-serialport-dev libxcb1-dev fonts-liberation2 qt6-wayland)
test=(libgtest-dev libgmock-dev clang libclang-rt-14-dev
      xvfb xauth x11-apps x11-utils imagemagick libxcb-xtest0-dev
      dbus-daemon dbus-bin at-spi2-core python3-pyatspi weston libweston-10-dev pkg-config
      python3-pytest python3-setuptools python3-wheel python3-venv python3-pip mypy)
package=(file dpkg-dev fakeroot lintian desktop-file-utils appstream-util man-db
         debootstrap xvfb xauth x11-utils python3-setuptools)
windows=(mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 nsis strace xvfb xauth x11-utils
         dpkg-dev imagemagick util-linux groff-base python3)
bench=(libbenchmark-dev xvfb xauth x11-utils procps pkg-config libxcb1-dev libxcb-damage0-dev libxcb-xtest0-dev
       stress-ng)

packages=()
for profile in "${@:-test}"; do
  case "$profile" in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${run[@]}" "${test[@]}") ;;
    package) packages+=("${run[@]}" "${package[@]}") ;;
    bench) packages+=("${run[@]}" "${bench[@]}") ;;
    windows) packages+=("${run[@]}" "${windows[@]}") ;;
    *) echo "deps.sh: unknown profile '$profile' (run, test, package, bench, windows)" >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Waits up to five minutes for another apt or dpkg run to let go of the lock.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
if [ "$(id -u)" -eq 0 ]; then
  :
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  apt=(sudo "${apt[@]}")
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
