#!/usr/bin/env bash
# Builds Tarvolin the way a packager does (Release, no tests, Debian's build
# flags), checks what `cmake --install` lays out, makes the Debian package,
# runs lintian on it, and installs it into a throwaway Debian root that holds
# none of the build packages, where the panel must start from its desktop
# entry's Exec line.
#
#   check-package.sh              all of it
#   check-package.sh --no-root    skip the throwaway root (it needs root and network)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVOLIN_PACKAGE_BUILD_DIR:-$root/build-package}
in_root=true
if [ "${1:-}" = "--no-root" ]; then in_root=false; fi

"$root/scripts/deps.sh" package
fail() { echo "check-package: FAIL: $*" >&2; exit 1; }

# Debian's own flags, with every hardening option, as a package build sets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
start=$(date +%s)
cmake -S "$root" -B "$build" --preset package >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "package build: $(( $(date +%s) - start )) s"

# --- the install tree ---
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null
app=org.tarvolin.Tarvolin
expected=(
  usr/bin/tarvolin usr/bin/tarvolin-cli usr/bin/tarvolin-emulator
  usr/share/applications/$app.desktop
  usr/share/metainfo/$app.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/$app.svg
  usr/share/man/man1/tarvolin.1.gz usr/share/man/man1/tarvolin-cli.1.gz
  usr/share/man/man1/tarvolin-emulator.1.gz
  usr/share/doc/tarvolin/LICENSE usr/share/doc/tarvolin/CHANGELOG.md
  usr/share/doc/tarvolin/copyright usr/share/doc/tarvolin/changelog.gz
  usr/share/doc/tarvolin/examples/test_led_pins.py
  usr/lib/python3/dist-packages/tarvolin/__init__.py usr/lib/python3/dist-packages/tarvolin/py.typed
  usr/lib/python3/dist-packages/tarvolin/pytest_plugin.py
  "usr/lib/python3/dist-packages/tarvolin-$version.dist-info/METADATA"
  "usr/lib/python3/dist-packages/tarvolin-$version.dist-info/entry_points.txt"
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for f in "${expected[@]}"; do [ -f "$stage/$f" ] || fail "not installed: /$f"; done
echo "install tree: all ${#expected[@]} files in place"
# The installed package is the one the system's python3 imports, and pytest
# finds its plugin through the entry point.
site=$stage/usr/lib/python3/dist-packages
PYTHONPATH=$site /usr/bin/python3 -c '
import importlib.metadata as m, sys, tarvolin
assert tarvolin.__file__.startswith(sys.argv[1]), tarvolin.__file__
assert [e.value for e in m.entry_points(group="pytest11") if e.name == "tarvolin"] == ["tarvolin.pytest_plugin"]
' "$site" || fail "the installed Python package or its entry point"

out=$(desktop-file-validate "$stage/usr/share/applications/$app.desktop" 2>&1) || fail "desktop entry: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstream-util validate-relax --nonet "$stage/usr/share/metainfo/$app.metainfo.xml" \
  || fail "metainfo does not validate"
for page in "$stage"/usr/share/man/man1/*.1.gz; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
echo "desktop entry, metainfo and man pages: valid"

# --- the package ---
rm -f "$build"/tarvolin_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/tarvolin_*_"$(dpkg --print-architecture)".deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "cpack made no package"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /'
# lintian refuses nothing as root, but says so on every run; it reads the
# package as an unprivileged user where one exists.
lint=(lintian --fail-on error --info)
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  cp "$deb" "$stage/" && chmod 755 "$stage" && chmod 644 "$stage/$(basename "$deb")"
  runuser -u nobody -- "${lint[@]}" "$stage/$(basename "$deb")" || fail "lintian reports an error"
else
  "${lint[@]}" "$deb" || fail "lintian reports an error"
fi
echo "lintian: no error"

$in_root || { echo "throwaway root: skipped (--no-root)"; exit 0; }
"$root/scripts/check-package-install.sh" "$deb"
