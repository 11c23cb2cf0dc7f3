#!/usr/bin/env bash
# The product must be a 32-bit console program that needs no DLL beyond
# Windows' own, and must carry its manifest and version resource.
set -uo pipefail
exe="$1"
ok=1
fail() { echo "check_product: $*"; ok=0; }

dump="$(i686-w64-mingw32-objdump -p "$exe")" || { fail "cannot read $exe"; exit 1; }
grep -q 'Magic.*010b' <<<"$dump" || fail "not a 32-bit PE (PE32) image"
grep -q 'Subsystem.*(Windows CUI)' <<<"$dump" || fail "not a console program"
system_dlls='^(kernel32|user32|advapi32|shell32|msvcrt|ntdll|ole32|shlwapi|version|gdi32|comctl32)\.dll$'
while read -r dll; do
  grep -qiE "$system_dlls" <<<"$dll" || fail "imports a non-system DLL: $dll"
done < <(sed -n 's/.*DLL Name: //p' <<<"$dump")
grep -aq 'requireAdministrator' "$exe" || fail "manifest does not ask for administrator rights"
grep -aq 'supportedOS' "$exe" || fail "manifest does not declare the supported Windows versions"
# Version strings are stored as UTF-16 in the resource.
strings -el "$exe" | grep -qx 'fbsweep' || fail "no version resource with the product name"
[ "$ok" = 1 ] && echo "check_product: $exe is a 32-bit console exe with only system DLL imports"
[ "$ok" = 1 ]
