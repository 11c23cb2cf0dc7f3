#!/usr/bin/env bash
# Demonstration: builds fbsweep.exe, prepares a throwaway Wine machine with
# Firebird folders under both Program Files roots (the 64-bit registry naming
# one of them), runs the tool there and shows what it printed, its exit code
# and what changed on the machine, including the stand-in server processes
# it ends at the end of its run.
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

echo "Preparing a throwaway Wine machine in build/demo ..."
wine_prefix_new "$root/build/demo/prefix"
PF="$(wine_unix_path 'C:\Program Files')"
PF86="$(wine_unix_path 'C:\Program Files (x86)')"
mkdir -p "$PF/Firebird/Firebird_2_5/bin" "$PF86/Firebird/Firebird_3_0"
touch "$PF/Firebird/Firebird_2_5/bin/fbclient.dll" "$PF/Firebird/Firebird_2_5/bin/fbserver.exe"
touch "$PF86/Firebird/Firebird_3_0/fbclient.dll" "$PF86/Firebird/Firebird_3_0/firebird.exe"
# The 64-bit registry names the Firebird 2.5 installation, as its installer does.
"$WINE" reg add 'HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances' /v DefaultInstance /t REG_SZ \
  /d 'C:\Program Files\Firebird\Firebird_2_5\' /f /reg:64 </dev/null >/dev/null 2>&1

# Stand-ins for the running server: the sleeper test program copied over the
# server's and the guard's executables, started from there.
cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j "$jobs" --target sleeper >/dev/null
server_pids=()
ready="$(wine_unix_path 'C:\fbsweep-demo-ready')"
for exe in fbguard.exe fbserver.exe; do
  cp "$FBSWEEP_WINDOWS_BUILD/tests/fixtures/sleeper.exe" "$PF/Firebird/Firebird_2_5/bin/$exe"
  rm -f "$ready"
  "$WINE" "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\$exe" '--ready=C:\fbsweep-demo-ready' \
    </dev/null >/dev/null 2>&1 &
  server_pids+=($!)
  for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
done
rm -f "$ready"
trap 'kill -9 "${server_pids[@]}" 2>/dev/null || true' EXIT
running() { local s; s="$(ps -o stat= -p "$1" 2>/dev/null)" && [[ "$s" != Z* ]]; }
echo "Started stand-ins for the server: fbguard.exe and fbserver.exe, running from the 2.5 bin folder."

tree() { (cd "$WINEPREFIX/drive_c" && find "Program Files/Firebird" "Program Files (x86)/Firebird" 2>/dev/null | sort); }
before="$(tree)"
echo
echo "--- fbsweep.exe output -----------------------------------------------"
set +e
(cd "$root/build/demo" && LC_ALL=pt_BR.UTF-8 "$WINE" "$FBSWEEP_WINDOWS_BUILD/fbsweep.exe" </dev/null)
rc=$?
set -e
echo "--- exit code: $rc ------------------------------------------------------"
after="$(tree)"
echo
echo "What changed under the Firebird folders:"
if [ "$before" = "$after" ]; then
  echo "  nothing"
else
  diff <(echo "$before") <(echo "$after") | sed -n 's/^</  removed: /p; s/^>/  added:   /p'
fi
echo
names=(fbguard.exe fbserver.exe)
for i in 0 1; do
  if running "${server_pids[$i]}"; then state="still running"; else state="ended"; fi
  echo "Server process ${names[$i]}: $state"
done
wine_prefix_stop
