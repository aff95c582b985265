#!/usr/bin/env bash
# What `cmake --install` lays out for Windows, checked from Linux with
# MinGW's objdump: every DLL that the programs and the DLLs shipped with them
# import is shipped beside them or is part of Windows itself; tarvolin.exe is
# a window program (no console), tarvolin-cli.exe a console program; both
# carry the application icon and a version resource with the project's
# version.
#
#   install_check.sh <install folder> <version>
set -euo pipefail
dir=${1:?usage: $0 <install folder> <version>}
version=${2:?usage: $0 <install folder> <version>}
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# Part of every Windows since 7 (and of Wine); everything else must be shipped.
system='^(advapi32|authz|bcrypt|cfgmgr32|comctl32|comdlg32|crypt32|d2d1|d3d11|d3d12|d3d9|dwmapi|dwrite|dxgi|gdi32|imm32|kernel32|msvcrt|mpr|netapi32|ntdll|ole32|oleaut32|rpcrt4|setupapi|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|winspool\.drv|ws2_32|wtsapi32|api-ms-win-.*|ext-ms-win-.*)(\.dll)?$'
shipped=$(find "$dir" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z' | sort)
while IFS= read -r -d '' file; do
  while read -r _ _ name; do
    lower=$(echo "$name" | tr 'A-Z' 'a-z')
    [[ $lower =~ $system ]] && continue
    grep -qx "$lower" <<<"$shipped" || fail "${file#"$dir"/} needs $name, which is not shipped"
  done < <(x86_64-w64-mingw32-objdump -p "$file" | grep 'DLL Name:')
done < <(find "$dir" \( -iname '*.exe' -o -iname '*.dll' \) -print0)

subsystem() { x86_64-w64-mingw32-objdump -p "$1" | awk '$1 == "Subsystem" { print $2 }'; }
[ "$(subsystem "$dir/tarvolin.exe")" = 00000002 ] || fail "tarvolin.exe is no window program"
[ "$(subsystem "$dir/tarvolin-cli.exe")" = 00000003 ] || fail "tarvolin-cli.exe is no console program"

for program in tarvolin tarvolin-cli; do
  exe=$dir/$program.exe
  # windres reads a program's resources back as a resource script.
  resources=$(x86_64-w64-mingw32-windres --input-format=coff -i "$exe" -O rc)
  grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "$program.exe carries no icon"
  grep -q 'VERSIONINFO' <<<"$resources" || fail "$program.exe carries no version resource"
  # The version resource's strings are UTF-16.
  strings -e l "$exe" | grep -qx "$version" || fail "$program.exe carries no version $version"
  strings -e l "$exe" | grep -qx "$program.exe" || fail "$program.exe names no original file name"
done
[ $status -eq 0 ] && echo "install tree: DLLs complete ($(echo "$shipped" | tr '\n' ' ')), subsystems, version $version and icons in place"
exit $status
