#!/usr/bin/env bash
# Builds Qt 6 for Windows (MinGW-w64, x86_64, shared, Release) from Debian's
# qt6-base source, the same version as the Linux Qt whose host tools (moc, rcc,
# uic) it uses: Core, Gui, Widgets and Test with the windows and offscreen
# platform plugins. It runs unattended and can be run again: a finished prefix
# is left as it is, an interrupted build carries on where it stopped.
#
#   build-qt-windows.sh PREFIX [WORKDIR]
#
# PREFIX is where the SDK is installed (TARVOLIN_QT_WINDOWS for the project's
# Windows build). WORKDIR holds the source and the build tree, PREFIX.work by
# default; it can be deleted afterwards. About an hour on 2 cores.
#
# The source is fetched with apt from a deb-src line for the mirror the
# machine's own apt uses (TARVOLIN_DEBIAN_MIRROR to name another), through a
# private apt state in WORKDIR: the system's apt configuration is not touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$(date +%s)
took() { local s=$(( $(date +%s) - started )); printf '%dh %02dm %02ds' $((s/3600)) $((s%3600/60)) $((s%60)); }

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 PREFIX [WORKDIR]" >&2
  exit 2
fi
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
work=${2:-$prefix.work}
mkdir -p "$work"
work=$(cd "$work" && pwd)
case "$work/" in "$prefix"/*) echo "WORKDIR must not be inside PREFIX" >&2; exit 2 ;; esac

"$root/scripts/deps.sh" windows

# The host tools must be the very version that is built.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%+*}
upstream=${upstream%%-*}

# What is built; a prefix built with other options is built again.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_gui=ON
  -DFEATURE_widgets=ON
  -DFEATURE_testlib=ON
  -DFEATURE_dbus=OFF
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_opengl=OFF
  -DINPUT_opengl=no
  -DFEATURE_vulkan=OFF
  -DFEATURE_icu=OFF
  # Debian's source leaves out wintab.h, which tablet events need on Windows;
  # switching them off later would rebuild all of Gui.
  -DFEATURE_tabletevent=OFF
  # MinGW has none of these as system libraries: Qt's own copies are used.
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF
)
stamp_text=$(printf '%s\n' "qt6-base $version" "$(sha256sum "$root/cmake/mingw-w64.cmake" | cut -d' ' -f1)" "${options[@]}")
stamp=$prefix/.tarvolin-qt-windows
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ] \
   && [ -f "$prefix/bin/Qt6Widgets.dll" ] && [ -f "$prefix/plugins/platforms/qwindows.dll" ]; then
  echo "Qt $upstream for Windows is already in $prefix (took $(took))"
  exit 0
fi

# 1. The source, with Debian's patches applied.
src=$work/qt6-base-$upstream
if [ ! -f "$src/.tarvolin-unpacked" ]; then
  echo "== fetching qt6-base $version"
  mirror=${TARVOLIN_DEBIAN_MIRROR:-}
  if [ -z "$mirror" ]; then
    mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  fi
  if [ -z "$mirror" ]; then
    mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
  fi
  mirror=${mirror:-http://deb.debian.org/debian}
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work/fetch"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" >"$apt/sources.list"
  apt_opts=(
    -o "Dir::Etc::SourceList=$apt/sources.list"
    -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists"
    -o "Dir::Cache=$apt/cache"
    -o "Dir::State::status=/var/lib/dpkg/status"
    -o "APT::Sandbox::User=root"
    -o "Debug::NoLocking=1"
  )
  mkdir -p "$apt/sources.list.d"
  apt-get "${apt_opts[@]}" -qq update
  rm -rf "$work/fetch"/* "$src"
  (cd "$work/fetch" && apt-get "${apt_opts[@]}" -qq --download-only source "qt6-base=$version")
  dpkg-source --no-check -x "$work/fetch"/qt6-base_*.dsc "$src" >/dev/null
  touch "$src/.tarvolin-unpacked"
fi

# 2. Configure and build. Qt's installed toolchain file loads the one it was
# built with, so that one is kept inside the prefix.
export -n TARVOLIN_QT_WINDOWS 2>/dev/null || true
unset TARVOLIN_QT_WINDOWS
mkdir -p "$prefix/lib/cmake"
cp "$root/cmake/mingw-w64.cmake" "$prefix/lib/cmake/tarvolin-mingw-w64.cmake"
build=$work/build
if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/.tarvolin-options" ] \
   || [ "$(cat "$build/.tarvolin-options")" != "$stamp_text" ]; then
  echo "== configuring"
  rm -rf "$build"
  mkdir -p "$build"
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/tarvolin-mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${options[@]}" >"$work/configure.log" 2>&1 \
    || { tail -n 60 "$work/configure.log" >&2; echo "configure failed after $(took); see $work/configure.log" >&2; exit 1; }
  grep -E '^(Qt Gui|  Windows|  QPA backends|.*tabletevent)' -A0 "$work/configure.log" || true
  echo "$stamp_text" >"$build/.tarvolin-options"
fi

echo "== building ($(nproc) jobs)"
cmake --build "$build" -j "$(nproc)" \
  || { echo "build failed after $(took)" >&2; exit 1; }

# 3. Install, and check that what the project needs is there.
echo "== installing into $prefix"
rm -f "$stamp"
cmake --install "$build" >/dev/null
missing=0
for f in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
         plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
         lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake lib/cmake/Qt6Test/Qt6TestConfig.cmake; do
  [ -f "$prefix/$f" ] || { echo "missing after install: $f" >&2; missing=1; }
done
[ $missing -eq 0 ] || exit 1
echo "$stamp_text" >"$stamp"
echo "Qt $upstream for Windows built into $prefix in $(took)"
