#!/usr/bin/env bash
# End-to-end: fbsweep.exe run in a throwaway Wine machine. Each case prepares
# the machine, runs the tool, and checks its console lines (bytes, CR LF
# included), its exit code and that nothing else changed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"

EXE="$FBSWEEP_WINDOWS_BUILD/fbsweep.exe"
WORK="$FBSWEEP_ROOT/build/e2e"
passed=0 failed=0

wine_prefix_new "$WORK/prefix"
PF="$(wine_unix_path 'C:\Program Files')"
PF86="$(wine_unix_path 'C:\Program Files (x86)')"

reset_machine() {
  rm -rf "$PF/Firebird" "$PF86/Firebird"
}

# reg_add VIEW KEY NAME DATA: a REG_SZ value as an installer writes it, in the
# 64-bit (64) or the 32-bit programs' (32) registry view.
reg_add() {
  "$WINE" reg add "$2" /v "$3" /t REG_SZ /d "$4" /f "/reg:$1" </dev/null >/dev/null 2>&1 ||
    echo "e2e: could not write $2\\$3"
}

# Removes the Firebird registration from both views.
reg_reset() {
  local view
  for view in 64 32; do
    "$WINE" reg delete 'HKLM\SOFTWARE\Firebird Project' /f "/reg:$view" </dev/null >/dev/null 2>&1
  done
}

# install_server DIR bin|flat: the marker files of a Firebird server in DIR.
install_server() {
  if [ "$2" = bin ]; then
    mkdir -p "$1/bin" && touch "$1/bin/fbclient.dll" "$1/bin/fbserver.exe"
  else
    mkdir -p "$1" && touch "$1/fbclient.dll" "$1/firebird.exe"
  fi
}

snapshot() {
  (cd "$WINEPREFIX/drive_c" && find "Program Files" "Program Files (x86)" -printf '%p %y %s %T@\n' | sort)
}

# run_case NAME EXPECTED_EXIT EXPECTED_STDOUT (lines joined by CR LF)
run_case() {
  local name="$1" want_rc="$2" want_out="$3"
  local before after rc
  before="$(snapshot)"
  (cd "$WORK" && LC_ALL="${CASE_LOCALE:-pt_BR.UTF-8}" "$WINE" "$EXE" >"$WORK/out.bin" 2>"$WORK/err.bin" </dev/null)
  rc=$?
  after="$(snapshot)"
  local problems=()
  [ "$rc" = "$want_rc" ] || problems+=("exit code $rc, expected $want_rc")
  printf '%b' "$want_out" >"$WORK/want.bin"
  cmp -s "$WORK/out.bin" "$WORK/want.bin" || problems+=("console output differs:
$(diff <(od -c "$WORK/want.bin") <(od -c "$WORK/out.bin") | head -20)")
  [ ! -s "$WORK/err.bin" ] || problems+=("standard error: $(head -c 500 "$WORK/err.bin")")
  [ "$before" = "$after" ] || problems+=("the file system changed:
$(diff <(echo "$before") <(echo "$after") | head -20)")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    printf '  %s\n' "${problems[@]}"
    failed=$((failed + 1))
  fi
}

echo "e2e: $FBSWEEP_WINE_NOTE"

reset_machine
mkdir -p "$PF/Firebird/Firebird_2_5" "$PF86/Firebird/Firebird_3_0"
run_case "candidates under both Program Files roots, in order" 0 \
'C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\nC:\\PROGRAM FILES (X86)\\FIREBIRD\\\r\nC:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_3_0\\\r\n'

reset_machine
mkdir -p "$PF/Firebird/Vers"$'\xc3\xa3'"o_3" "$PF/Firebird/.cache"
"$WINE" cmd /c attrib +h 'C:\Program Files\Firebird\.cache' >/dev/null 2>&1 </dev/null
CASE_LOCALE=de_DE.UTF-8 run_case "accented names upper-cased, UTF-8 when redirected, hidden folders skipped" 0 \
'C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\VERS\xc3\x83O_3\\\r\n'

reset_machine
run_case "no Firebird folder: nothing printed" 0 ''

reset_machine
install_server "$PF/Firebird/Firebird_2_5" bin
reg_add 64 'HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances' DefaultInstance \
  'C:\Program Files\Firebird\Firebird_2_5\'
run_case "registered 64-bit server: its bin folder first, as located, then the scan" 0 \
'C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n'
reg_reset

reset_machine
install_server "$PF86/Firebird/Firebird_3_0" flat
reg_add 32 'HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances' DefaultInstance \
  'C:\Program Files (x86)\Firebird\Firebird_3_0'
run_case "registered 32-bit server: found in the 32-bit view, listed once as located" 0 \
'C:\\Program Files (x86)\\Firebird\\Firebird_3_0\\\r\nC:\\PROGRAM FILES (X86)\\FIREBIRD\\\r\n'
reg_reset

reset_machine
install_server "$PF/Firebird/Firebird_2_5" bin
run_case "unregistered server: found by the Program Files scan" 0 \
'C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\bin\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n'

# --- Firebird server processes at the end of the run ---
# Copies of the sleeper fixture play the server processes, started from a
# folder outside Program Files. Under Wine each Windows process is a host
# process, so the script follows them by their host PIDs, and ends whatever
# is left however the script ends.
SLEEPER="$FBSWEEP_WINDOWS_BUILD/tests/fixtures/sleeper.exe"
FIXTURES="$(wine_unix_path 'C:\fbsweep-fixtures')"
SERVER_NAMES=(FbGuard.exe FbServer.exe fb_inet_server.exe fb_inet_server.exe Firebird.exe)
UNRELATED_NAME=fbsvcmgr.exe
sleeper_pids=()
trap 'for p in "${sleeper_pids[@]}"; do kill -9 "$p" 2>/dev/null; done' EXIT

running() {  # running HOST_PID: the process is alive (not ended, not a zombie)
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" && [[ "$state" != Z* ]]
}

# start_sleepers: one process per name in SERVER_NAMES and the unrelated one;
# their host PIDs in server_pids and unrelated_pid. Returns once every one runs.
start_sleepers() {
  local name i=0 tries
  rm -rf "$FIXTURES"
  mkdir -p "$FIXTURES/bin"
  server_pids=()
  for name in "${SERVER_NAMES[@]}" "$UNRELATED_NAME"; do
    cp "$SLEEPER" "$FIXTURES/bin/$name"
    "$WINE" "C:\\fbsweep-fixtures\\bin\\$name" "--ready=C:\\fbsweep-fixtures\\ready$i" \
      </dev/null >/dev/null 2>&1 &
    sleeper_pids+=($!)
    if [ "$name" = "$UNRELATED_NAME" ]; then unrelated_pid=$!; else server_pids+=($!); fi
    for ((tries = 0; tries < 100; tries++)); do
      [ -e "$FIXTURES/ready$i" ] && break
      sleep 0.1
    done
    i=$((i + 1))
  done
}

stop_sleepers() {
  local p
  for p in "${sleeper_pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for p in "${sleeper_pids[@]}"; do wait "$p" 2>/dev/null; done
  sleeper_pids=()
  rm -rf "$FIXTURES"
}

# check_sleepers NAME SERVERS_STATE: after a run, the servers are all
# "ended" or all "running"; the unrelated process always runs.
check_sleepers() {
  local name="$1" want="$2" p problems=()
  for p in "${server_pids[@]}"; do
    if running "$p"; then
      [ "$want" = running ] || problems+=("server process $p still runs")
    else
      [ "$want" = ended ] || problems+=("server process $p ended")
    fi
  done
  running "$unrelated_pid" || problems+=("the unrelated process ended")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    printf '  %s\n' "${problems[@]}"
    failed=$((failed + 1))
  fi
}

if [ -f "$SLEEPER" ]; then
  reset_machine
  mkdir -p "$PF/Firebird/Firebird_2_5"
  start_sleepers
  run_case "a candidate present: the run ends with the final sweep" 0 \
'C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\n'
  check_sleepers "the final sweep ended every server process and nothing else" ended
  stop_sleepers

  reset_machine
  start_sleepers
  run_case "no candidate: nothing printed" 0 ''
  check_sleepers "no candidate: server processes left running" running
  stop_sleepers
else
  echo "FAIL server processes: no sleeper fixture at $SLEEPER (build the Windows tests first)"
  failed=$((failed + 1))
fi

wine_prefix_stop
echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
