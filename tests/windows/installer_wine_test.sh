#!/usr/bin/env bash
# The installer's round trip under Wine, in a sandbox of its own, so in a
# fresh prefix that reports Windows 10: a silent install (/S), the two
# programs, their DLLs and plugins, the licence, the README and the manual
# (text with CR LF), the Start-menu entries and the uninstaller where they
# belong, the installed size for Apps & features; the panel
# started from where the Start-menu entry points and driven against an
# emulated module (panel_wine_test.sh); a silent uninstall; and nothing left
# behind, on the drive or in the registry. Run inside scripts/with-xvfb.sh
# scripts/wine-sandbox.sh.
#
#   installer_wine_test.sh <tarvolin-<version>-win64.exe> <tarvolin-emulator> <x_window_tool>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
usage="usage: $0 <installer.exe> <tarvolin-emulator> <x_window_tool>"
installer=${1:?$usage}
emulator=${2:?$usage}
tool=${3:?$usage}
[ -n "${WINEPREFIX:-}" ] || { echo "run it inside scripts/wine-sandbox.sh" >&2; exit 2; }
run() { "$scripts/wine-run.sh" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drive=$(readlink -f "$WINEPREFIX/drive_c")
# What the drive and the registry hold, leaving out Wine's own scratch space.
temp=$(readlink -f "$(run winepath -u "$(run cmd /c echo %TEMP% | tr -d '\r')")")
temp=./${temp#"$drive"/}
snapshot() {  # <file>
  (cd "$drive" && find . -path ./windows -prune -o -path "$temp" -prune -o -print | sort) >"$1.files"
  run reg export 'HKLM\Software' "$(run winepath -w "$1.hklm")" /y >/dev/null 2>&1
  run reg export 'HKCU\Software' "$(run winepath -w "$1.hkcu")" /y >/dev/null 2>&1
  # Wine's export rewrites volatile values every time, and Wine adds keys
  # of its own as it goes (network cards, settings): the names of the keys
  # that name the program or its maker count.
  cat "$1.hklm" "$1.hkcu" | iconv -f UTF-16LE -t UTF-8 | grep '^\[' | { grep -i 'tarvolin' || true; } | sort >"$1.keys"
}
snapshot "$work/before"

echo "installing $(basename "$installer") ($(stat -c %s "$installer") bytes) silently"
run "$installer" /S
folder="$drive/Program Files/Tarvolin"
for file in tarvolin.exe tarvolin-cli.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll \
            libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll LICENSE.txt README.txt tarvolin-cli.txt \
            Uninstall.exe; do
  [ -f "$folder/$file" ] || fail "not installed: Program Files/Tarvolin/$file"
done
# The Python package beside the programs, and the key under which it looks
# for them once pip has installed it elsewhere.
for file in python/pyproject.toml python/README.md python/tarvolin/__init__.py python/tarvolin/py.typed; do
  [ -f "$folder/$file" ] || fail "not installed: Program Files/Tarvolin/$file"
done
run reg query 'HKLM\Software\The Tarvolin developers\Tarvolin' /ve | grep -qiF 'C:\Program Files\Tarvolin' ||
  fail "HKLM\Software\The Tarvolin developers\Tarvolin does not name the install folder"
apps='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvolin'
run reg query "$apps" /v UninstallString >/dev/null || fail "Tarvolin is not listed among the installed programs"
# Apps & features shows the size (in KiB) of what was installed.
size=$(run reg query "$apps" /v EstimatedSize | tr -d '\r' | awk '$1 == "EstimatedSize" { print $3 }')
installed_kib=$(du -sk "$folder" | cut -f1)
[ -n "$size" ] && [ $((size)) -gt $((installed_kib / 2)) ] && [ $((size)) -le $((installed_kib * 2)) ] ||
  fail "Apps & features is told a size of '${size:-nothing}' KiB for $installed_kib KiB installed"
echo "Apps & features: $((size)) KiB ($installed_kib KiB on the drive)"
# The documents are text a Windows user opens: CR LF line ends.
for document in README.txt tarvolin-cli.txt; do
  head -n 3 "$folder/$document" | grep -q $'\r$' || fail "$document does not end its lines in CR LF"
done
grep -q 'tarvolin-cli' "$folder/tarvolin-cli.txt" || fail "tarvolin-cli.txt is not the manual"
snapshot "$work/installed"
[ -s "$work/installed.keys" ] || fail "the registry check sees none of the installer's keys"
echo "installed:"
(cd "$folder" && find . -type f -printf '  %P %s\n' | sort)
[ "$(run "$folder/tarvolin-cli.exe" --version | tr -d '\r')" = "tarvolin-cli $(basename "$installer" | sed 's/^tarvolin-\(.*\)-win64\.exe$/\1/')" ] ||
  fail "the installed tarvolin-cli.exe does not tell the installer's version"

# The Start-menu entry (for all users) and where it points.
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvolin/Tarvolin.lnk"
[ -f "$shortcut" ] || fail "no Start-menu entry Tarvolin\\Tarvolin: $(cd "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs" && find . -iname '*.lnk')"
target=$(strings "$shortcut" | grep -i 'tarvolin\.exe$' | grep -i '^[A-Z]:\\' | head -1)
[ "$target" = 'C:\Program Files\Tarvolin\tarvolin.exe' ] || fail "the Start-menu entry points at \"$target\""
echo "Start-menu entry: ${shortcut#"$drive"/} -> $target"
# The documents have Start-menu entries beside it.
for entry in 'Tarvolin README:README.txt' 'tarvolin-cli manual:tarvolin-cli.txt'; do
  link="$(dirname "$shortcut")/${entry%%:*}.lnk"
  [ -f "$link" ] || fail "no Start-menu entry Tarvolin\\${entry%%:*}"
  points=$(strings "$link" | grep -i "${entry#*:}\$" | grep -i '^[A-Z]:\\' | head -1)
  [ "$points" = "C:\\Program Files\\Tarvolin\\${entry#*:}" ] || fail "the Start-menu entry ${entry%%:*} points at \"$points\""
done

"$here/panel_wine_test.sh" "$(run winepath -u "$target")" "$emulator" "$tool"

echo "uninstalling silently"
run "$folder/Uninstall.exe" /S
# The uninstaller runs on from a copy of itself and returns at once.
for _ in $(seq 600); do [ -e "$folder" ] || break; sleep 0.1; done
[ -e "$folder" ] && fail "Program Files/Tarvolin is still there 60 s after uninstalling: $(find "$folder")"
sleep 1
snapshot "$work/after"
# An uninstaller runs from a copy of itself in TEMP, which it cannot delete
# while it runs: it has Windows delete it at the next start. Nothing else
# may be left in TEMP.
for left in $(cd "$drive" && find "$temp" -mindepth 1 -maxdepth 1 -newer "$work/before.files"); do
  case $(basename "$left") in
    '~nsu'*.tmp) ;;
    *) fail "left in TEMP: $left" ;;
  esac
  run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations |
    grep -qF "$(basename "$left")" || fail "the uninstaller's copy $left is not deleted at the next start"
  echo "the uninstaller's own copy $(basename "$left") in TEMP goes at the next start of Windows"
done
if ! diff "$work/before.files" "$work/after.files" >"$work/files.diff"; then
  cat "$work/files.diff" >&2
  fail "files left behind or removed on the drive (above)"
fi
if ! diff "$work/before.keys" "$work/after.keys" >"$work/keys.diff"; then
  cat "$work/keys.diff" >&2
  fail "registry keys left behind or removed (above)"
fi
echo "uninstalled: nothing left on the drive or in the registry"
