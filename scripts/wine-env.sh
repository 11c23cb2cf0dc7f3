# Sourced by the demo and the tests: picks the Wine loader and the Windows
# build that this machine can run, and manages throwaway Wine prefixes.
#
# The product is the 32-bit fbsweep.exe, run in a 64-bit (WoW64) prefix as on
# a real 64-bit Windows. That needs a host kernel that can start 32-bit
# programs (Wine's 32-bit loader is one). Where the kernel cannot, the Windows
# tiers run the 64-bit build of the same sources instead and say so.

FBSWEEP_ROOT="${FBSWEEP_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"  # no Mono/Gecko prompts

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  WINE=/usr/lib/wine/wine
  FBSWEEP_WINDOWS_PRESET=windows
  FBSWEEP_WINE_NOTE="32-bit build in a 64-bit (WoW64) prefix"
else
  WINE=/usr/lib/wine/wine64
  export WINELOADER=/usr/lib/wine/wine64
  FBSWEEP_WINDOWS_PRESET=windows64
  FBSWEEP_WINE_NOTE="this kernel cannot start 32-bit programs: Windows tiers use the 64-bit build of the same sources"
fi
FBSWEEP_WINDOWS_BUILD="$FBSWEEP_ROOT/build/$FBSWEEP_WINDOWS_PRESET"

# wine_prefix_new DIR: a fresh 64-bit prefix at DIR, its server kept running.
wine_prefix_new() {
  local dir="$1"
  wine_prefix_stop
  rm -rf "$dir"
  mkdir -p "$dir"
  export WINEPREFIX="$dir" WINEARCH=win64
  # A persistent server saves seconds on every later start. Wine's
  # background programs inherit the output pipes of the first call that
  # starts them; they must get none, or a caller reading our output would
  # wait for ever.
  wineserver -p >/dev/null 2>&1 </dev/null
  "$WINE" wineboot -i >/dev/null 2>&1 </dev/null
  # Wine 8's wineboot leaves two service managers running in the new prefix,
  # which answer clients in turn, each from its own list of services. Ending
  # the prefix's programs once leaves one when they start again.
  wineserver -k >/dev/null 2>&1 </dev/null
  wineserver -w >/dev/null 2>&1 </dev/null
  wineserver -p >/dev/null 2>&1 </dev/null
  "$WINE" cmd /c exit >/dev/null 2>&1 </dev/null
}

# wine_prefix_stop: ends the current prefix's server and programs.
wine_prefix_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
}

# wine_unix_path 'C:\path': the host path of a Windows path in the prefix.
wine_unix_path() {
  local p="${1#[Cc]:}"
  p="${p//\\//}"
  printf '%s/drive_c%s' "$WINEPREFIX" "$p"
}
