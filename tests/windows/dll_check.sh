#!/usr/bin/env bash
# Every DLL that the installed programs and the DLLs shipped with them import
# is shipped beside them, or is part of Windows itself.
#
#   dll_check.sh <install folder>
set -euo pipefail
dir=${1:?usage: $0 <install folder>}

# Part of every Windows since 7 (and of Wine); everything else must be shipped.
system='^(advapi32|authz|bcrypt|cfgmgr32|comctl32|comdlg32|crypt32|d2d1|d3d11|d3d12|d3d9|dwmapi|dwrite|dxgi|gdi32|imm32|kernel32|msvcrt|mpr|netapi32|ntdll|ole32|oleaut32|rpcrt4|setupapi|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|winspool\.drv|ws2_32|wtsapi32|api-ms-win-.*|ext-ms-win-.*)(\.dll)?$'

shipped=$(find "$dir" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z' | sort)
status=0
while IFS= read -r -d '' file; do
  while read -r _ _ name; do
    lower=$(echo "$name" | tr 'A-Z' 'a-z')
    [[ $lower =~ $system ]] && continue
    grep -qx "$lower" <<<"$shipped" && continue
    echo "FAIL: ${file#"$dir"/} needs $name, which is not shipped" >&2
    status=1
  done < <(x86_64-w64-mingw32-objdump -p "$file" | grep 'DLL Name:')
done < <(find "$dir" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
[ $status -eq 0 ] && echo "every imported DLL is shipped or part of Windows: $(echo "$shipped" | tr '\n' ' ')"
exit $status
