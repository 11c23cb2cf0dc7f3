#!/usr/bin/env bash
# Demonstration: builds fbsweep.exe, prepares a throwaway Wine machine with a
# registered Firebird 2.5 installation whose server is running, a "_RT_"
# installation that keeps its databases, and a folder retired 90 days ago;
# previews the run with --plan (what would happen, exit code 3), runs the
# tool and shows what it printed, its exit code, what was uninstalled, what
# was retired (with the run log) and what was purged, then previews again
# (nothing left to do, exit code 0).
# Small test programs stand in for the server, the service tool and the
# installations' uninstallers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
source scripts/wine-env.sh

jobs=$(nproc)
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target fbsweep >/dev/null
echo "Built build/windows/fbsweep.exe (32-bit)."
if [ "$FBSWEEP_WINDOWS_PRESET" != windows ]; then
  cmake --preset "$FBSWEEP_WINDOWS_PRESET" >/dev/null
  cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j "$jobs" --target fbsweep >/dev/null
  echo "Note: $FBSWEEP_WINE_NOTE."
fi
cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j "$jobs" --target sleeper instsvc uninstaller >/dev/null
fixtures="$FBSWEEP_WINDOWS_BUILD/tests/fixtures"

echo "Preparing a throwaway Wine machine in build/demo ..."
wine_prefix_new "$root/build/demo/prefix"
PF="$(wine_unix_path 'C:\Program Files')"
PF86="$(wine_unix_path 'C:\Program Files (x86)')"
instances='HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances'

# add_uninstaller DIR ENTRY...: the stand-in uninstaller unins000.exe with
# the list of what it removes (files of DIR, a registry value).
add_uninstaller() {
  local dir="$1"
  shift
  cp "$fixtures/uninstaller.exe" "$dir/unins000.exe"
  printf '%s\r\n' "$@" >"$dir/unins000.dat"
}

# Firebird 2.5, named by the 64-bit registry as its installer does.
fb25="$PF/Firebird/Firebird_2_5"
mkdir -p "$fb25/bin"
touch "$fb25/bin/fbclient.dll"
cp "$fixtures/sleeper.exe" "$fb25/bin/fbserver.exe"
cp "$fixtures/sleeper.exe" "$fb25/bin/fbguard.exe"
cp "$fixtures/instsvc.exe" "$fb25/bin/instsvc.exe"
add_uninstaller "$fb25" 'bin\fbclient.dll' 'bin\fbserver.exe' 'bin\fbguard.exe' 'bin\instsvc.exe' \
  "reg $instances|DefaultInstance"
"$WINE" reg add "$instances" /v DefaultInstance /t REG_SZ /d 'C:\Program Files\Firebird\Firebird_2_5\' \
  /f /reg:64 </dev/null >/dev/null 2>&1

# A Firebird 3.0 "_RT_" installation: its uninstaller leaves the database,
# the log and a plugin added after installation.
rt="$PF86/Firebird/Firebird_RT_30"
mkdir -p "$rt/data" "$rt/plugins"
touch "$rt/fbclient.dll" "$rt/firebird.exe"
cp "$fixtures/instsvc.exe" "$rt/instsvc.exe"
add_uninstaller "$rt" fbclient.dll firebird.exe instsvc.exe
printf 'dados' >"$rt/data/LOJA.FDB"
printf 'log do servidor\r\n' >"$rt/firebird.log"
cp "$fixtures/sleeper.exe" "$rt/plugins/udr_extra.dll"

# A folder retired by an earlier run, 90 days ago.
old="Firebird_RT_25_OLD$(date -d '90 days ago' +%d%m%y)_101500"
mkdir -p "$PF86/Firebird/$old/data"
printf 'dados antigos' >"$PF86/Firebird/$old/data/LOJA.FDB"

# Stand-ins for the running server, started from the 2.5 bin folder; the
# service tool's "stop" ends them, as stopping the service ends the server.
server_pids=()
ready="$(wine_unix_path 'C:\fbsweep-demo-ready')"
for exe in fbguard.exe fbserver.exe; do
  rm -f "$ready"
  "$WINE" "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\$exe" --service '--ready=C:\fbsweep-demo-ready' \
    </dev/null >/dev/null 2>&1 &
  server_pids+=($!)
  for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
done
rm -f "$ready"
trap 'kill -9 "${server_pids[@]}" 2>/dev/null || true' EXIT
running() { local s; s="$(ps -o stat= -p "$1" 2>/dev/null)" && [[ "$s" != Z* ]]; }

tree() { (cd "$WINEPREFIX/drive_c" && find "Program Files/Firebird" "Program Files (x86)/Firebird" 2>/dev/null | sort); }
before="$(tree)"
echo
echo "Before the run:"
echo "$before" | sed 's/^/  /'
echo "  registry: $instances DefaultInstance = C:\\Program Files\\Firebird\\Firebird_2_5\\"
echo "  server stand-ins running: fbguard.exe, fbserver.exe"
# preview TITLE: fbsweep.exe --plan, its output and exit code.
preview() {
  echo
  echo "--- fbsweep.exe --plan ($1) ----------------------------------"
  set +e
  (cd "$root/build/demo" && LC_ALL=pt_BR.UTF-8 "$WINE" "$FBSWEEP_WINDOWS_BUILD/fbsweep.exe" --plan </dev/null)
  local code=$?
  set -e
  echo "--- exit code: $code (3: a run would change something; 4: nothing to do, but a Firebird server remains; 0: Firebird is gone) ---"
}
preview "before the run: what would happen"
[ "$(tree)" = "$before" ] && echo "The preview changed nothing: same files, server stand-ins still running."

echo
echo "--- fbsweep.exe output -----------------------------------------------"
set +e
(cd "$root/build/demo" && LC_ALL=pt_BR.UTF-8 "$WINE" "$FBSWEEP_WINDOWS_BUILD/fbsweep.exe" </dev/null)
rc=$?
set -e
echo "--- exit code: $rc ------------------------------------------------------"
after="$(tree)"
echo
echo "Gone (uninstalled, deleted or purged):"
comm -23 <(echo "$before") <(echo "$after") | sed 's/^/  /'
echo "New:"
comm -13 <(echo "$before") <(echo "$after") | sed 's/^/  /'
echo
for retired in "$PF86"/Firebird/FIREBIRD_RT_30_OLD*; do
  [ -d "$retired" ] || continue
  echo "Retired folder ${retired#"$WINEPREFIX/drive_c/"}; its run log DataTelvarin.dat (ANSI):"
  iconv -f CP1252 -t UTF-8 "$retired/DataTelvarin.dat" | tr -d '\r' | sed 's/^/  /'
done
if [ -e "$PF86/Firebird/$old" ]; then
  echo "The folder retired 90 days ago is still there."
else
  echo "Purged: Program Files (x86)/Firebird/$old (retired 90 days ago)."
fi
if "$WINE" reg query "$instances" /v DefaultInstance /reg:64 </dev/null >/dev/null 2>&1; then
  echo "Registry: DefaultInstance is still there."
else
  echo "Registry: DefaultInstance removed by the uninstaller."
fi
names=(fbguard.exe fbserver.exe)
for i in 0 1; do
  if running "${server_pids[$i]}"; then state="still running"; else state="ended"; fi
  echo "Server process ${names[$i]}: $state"
done
preview "after the run: anything left?"
wine_prefix_stop
