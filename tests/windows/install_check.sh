#!/usr/bin/env bash
# What `cmake --install` lays out for Windows, checked from Linux with
# MinGW's objdump: every DLL that the programs and the DLLs shipped with them
# import is shipped beside them or is part of Windows itself; no shipped
# file imports a system function that the oldest Windows the programs are
# for (the floor) does not have; tarvolin.exe is a window program (no
# console), tarvolin-cli.exe a console program; both carry the application
# icon, a version resource with the project's version, and an application
# manifest for Windows 10 and 11 (DPI awareness, long paths).
#
#   install_check.sh <install folder> <version> <floor _WIN32_WINNT> <floor NTDDI_VERSION> <floor build>
#
# The floor is the build's (TARVOLIN_WINDOWS_FLOOR_* in CMakeLists.txt), e.g.
# 0x0A00 0x0A000006 17763 for Windows 10, version 1809.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $0 <install folder> <version> <floor _WIN32_WINNT> <floor NTDDI_VERSION> <floor build>"
dir=${1:?$usage}
version=${2:?$usage}
floor_winnt=${3:?$usage}
floor_ntddi=${4:?$usage}
floor_build=${5:?$usage}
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

# --- the Windows the shipped files need ---
# Every system function a shipped file imports by name, as "file dll
# function". The C runtime (msvcrt) is every Windows's; ordinals name no
# function.
imports=$(mktemp -d)
trap 'rm -rf "$imports"' EXIT
while IFS= read -r -d '' file; do
  x86_64-w64-mingw32-objdump -p "$file" | awk -v file="${file#"$dir"/}" -v systemdlls="$system" '
    /DLL Name:/ { dll = tolower($3); wanted = dll ~ systemdlls && dll != "msvcrt.dll"; next }
    /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { if (wanted) print file, dll, $3 }'
done < <(find "$dir" \( -iname '*.exe' -o -iname '*.dll' \) -print0) | sort -u >"$imports/all"
awk '{ print $3 }' "$imports/all" | sort -u >"$imports/functions"
# MinGW-w64's headers declare a function only for the Windows versions that
# have it (WINVER, _WIN32_WINNT, NTDDI_VERSION): one they declare for the
# newest Windows they know but not for the floor is newer than the floor;
# one they declare for neither cannot be placed, and fails too.
undeclared() {  # <winnt> <ntddi>
  {
    printf '#define WINVER %s\n#define _WIN32_WINNT %s\n#define NTDDI_VERSION %s\n#define PSAPI_VERSION 2\n' "$1" "$1" "$2"
    for header in winsock2.h ws2tcpip.h windows.h shellapi.h shlobj.h shlwapi.h commdlg.h dwmapi.h uxtheme.h \
                  shellscalingapi.h setupapi.h winspool.h mmsystem.h imm.h userenv.h wtsapi32.h lm.h authz.h \
                  aclapi.h winnetwk.h ntsecapi.h sddl.h psapi.h d3d9.h d3d11.h dxgi1_3.h dwrite.h roapi.h winstring.h; do
      echo "#include <$header>"
    done
    awk '{ print "void *use_" NR " = (void *)&" $1 ";" }' "$imports/functions"
  } >"$imports/use.c"
  LC_ALL=C x86_64-w64-mingw32-gcc -fsyntax-only -fmax-errors=0 -w "$imports/use.c" 2>&1 |
    LC_ALL=C grep -o "'[A-Za-z0-9_]*' undeclared" | tr -d "'" | awk '{ print $1 }' | sort -u || true
}
undeclared "$floor_winnt" "$floor_ntddi" >"$imports/at-floor"
undeclared 0x0A00 0x0A00000B >"$imports/at-newest"
# Each import newer than the floor, as "file<TAB>dll<TAB>function<TAB>why",
# in one pass over the headers' verdicts, newer_functions.txt and the imports.
newer() {
  awk -v floor="$floor_build" '
    FILENAME == ARGV[1] { at_newest[$0] = 1; next }
    FILENAME == ARGV[2] { at_floor[$0] = 1; next }
    FILENAME == ARGV[3] {
      if ($2 + 0 > floor + 0 && !($1 in build)) { build[$1] = $2; windows[$1] = $0; sub(/^[^#]*# */, "", windows[$1]) }
      next
    }
    {
      if ($3 in at_newest) why = "no header of MinGW-w64 declares it, so its Windows cannot be told"
      else if ($3 in at_floor) why = "MinGW-w64 declares it only for Windows newer than the floor"
      else if ($3 in build) why = "Windows " windows[$3] " (build " build[$3] ") first has it"
      else next
      print $1 "\t" $2 "\t" $3 "\t" why
    }' "$imports/at-newest" "$imports/at-floor" "$here/newer_functions.txt" "$imports/all"
}
newer >"$imports/newer"
newer_count=0
while IFS=$'\t' read -r file dll function why; do
  fail "$file imports $function from $dll, newer than Windows build $floor_build: $why"
  newer_count=$((newer_count + 1))
done <"$imports/newer"
[ "$newer_count" -eq 0 ] && echo "system functions: $(wc -l <"$imports/functions") imported by name, none newer than the floor (Windows build $floor_build, _WIN32_WINNT $floor_winnt)"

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
  # The manifest Windows reads at the start: well-formed, for Windows 10
  # and 11, per-monitor DPI aware (v2, as Qt 6 expects), long paths.
  if manifest=$(python3 "$here/pe_manifest.py" "$exe"); then
    python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parseString(sys.stdin.buffer.read())' <<<"$manifest" ||
      fail "$program.exe: its manifest is no well-formed XML"
    for want in 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' '>PerMonitorV2</dpiAwareness>' \
                '>true</longPathAware>' 'requestedExecutionLevel level="asInvoker"'; do
      grep -qF "$want" <<<"$manifest" || fail "$program.exe: its manifest lacks $want"
    done
  else
    fail "$program.exe carries no application manifest"
  fi
done
[ $status -eq 0 ] && echo "install tree: DLLs complete ($(echo "$shipped" | tr '\n' ' ')), subsystems, version $version, icons and manifests (Windows 10 and 11, PerMonitorV2, long paths) in place"
exit $status
