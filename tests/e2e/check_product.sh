#!/usr/bin/env bash
# The product must be a 32-bit console program that needs no DLL beyond
# Windows' own, and must carry its manifest and version resource.
#
# Its imports must all be KnownDLLs (plus ntdll, which every process has
# before the exe runs): Windows maps those from System32 whatever the
# program's folder holds. Any other DLL is looked for beside the exe first,
# so a copy planted there would run with the tool's rights; the tool loads
# nothing else statically (it reads its own version resource through
# kernel32, for instance, not version.dll).
set -uo pipefail
exe="$1"
ok=1
fail() { echo "check_product: $*"; ok=0; }

dump="$(i686-w64-mingw32-objdump -p "$exe")" || { fail "cannot read $exe"; exit 1; }
grep -q 'Magic.*010b' <<<"$dump" || fail "not a 32-bit PE (PE32) image"
grep -q 'Subsystem.*(Windows CUI)' <<<"$dump" || fail "not a console program"
known_dlls='^(advapi32|clbcatq|combase|comdlg32|coml2|difxapi|gdi32|gdiplus|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ntdll|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32)\.dll$'
imports="$(sed -n 's/.*DLL Name: //p' <<<"$dump")"
[ -n "$imports" ] || fail "no import table found"
while read -r dll; do
  grep -qiE "$known_dlls" <<<"$dll" || fail "imports $dll, which is not a KnownDLL: Windows would load a copy planted beside the exe"
done <<<"$imports"
grep -aq 'requireAdministrator' "$exe" || fail "manifest does not ask for administrator rights"
grep -aq 'supportedOS' "$exe" || fail "manifest does not declare the supported Windows versions"
# Version strings are stored as UTF-16 in the resource.
strings -el "$exe" | grep -qx 'fbsweep' || fail "no version resource with the product name"
[ "$ok" = 1 ] && echo "check_product: $exe is a 32-bit console exe that imports only KnownDLLs ($(tr '\n' ' ' <<<"$imports"| sed 's/ $//'))"
[ "$ok" = 1 ]
