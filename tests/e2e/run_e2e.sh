#!/usr/bin/env bash
# End-to-end: fbsweep.exe run in a throwaway Wine machine. Each case prepares
# the machine, runs the tool, and checks its console lines (bytes, CR LF
# included), its exit code and that nothing else changed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"

EXE="$FBSWEEP_WINDOWS_BUILD/fbsweep.exe"
WORK="$FBSWEEP_ROOT/build/e2e"
passed=0 failed=0

# Real Inno Setup installers and uninstallers are 32-bit window programs:
# they run where the machine can start 32-bit programs, under one X server
# for the whole tier. Wine's desktop keeps the display it saw on the first
# call of a prefix, so DISPLAY is set before the prefix is made.
ISCC="$FBSWEEP_ROOT/tools/node_modules/innosetup/bin/ISCC.exe"
inno_skip=""
if [ "$FBSWEEP_WINDOWS_PRESET" != windows ]; then
  inno_skip="$FBSWEEP_WINE_NOTE; real Inno Setup is 32-bit"
fi
xvfb_pid=""
if [ -z "$inno_skip" ] && [ -f "$ISCC" ] && command -v Xvfb >/dev/null; then
  mkdir -p "$WORK"
  rm -f "$WORK/xvfb.display"
  # -displayfd: Xvfb picks a free display and writes its number when ready.
  Xvfb -displayfd 9 -nolisten tcp -screen 0 1024x768x24 9>"$WORK/xvfb.display" >/dev/null 2>&1 </dev/null &
  xvfb_pid=$!
  for ((tries = 0; tries < 100; tries++)); do [ -s "$WORK/xvfb.display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$WORK/xvfb.display")"
fi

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

# Every entry under both Program Files roots; files with their size and
# modification time. A folder's own time moves with its entries, so only
# its presence is recorded.
snapshot() {
  (cd "$WINEPREFIX/drive_c" &&
    find "Program Files" "Program Files (x86)" \( -type f -printf '%p f %s %T@\n' \) -o -printf '%p %y\n' | sort)
}

# run_tool: runs fbsweep.exe on the machine as it stands; its exit code in
# tool_rc, its standard output and error in $WORK/out.bin and $WORK/err.bin.
# A run that does not end within RUN_LIMIT seconds (far above the longest
# normal run, about a minute with an uninstaller that never ends) is ended
# and fails its case.
RUN_LIMIT=300
run_tool() { run_with; }

# run_with ARGS...: as run_tool, with arguments.
run_with() {
  (cd "$WORK" && LC_ALL="${CASE_LOCALE:-pt_BR.UTF-8}" timeout "$RUN_LIMIT" "$WINE" "$EXE" "$@" \
    >"$WORK/out.bin" 2>"$WORK/err.bin" </dev/null)
  tool_rc=$?
  [ "$tool_rc" != 124 ] || problem "fbsweep.exe $* did not end within $RUN_LIMIT s"
}

# win_path HOST_PATH: the path as Wine's Z: drive shows it.
win_path() { printf 'Z:%s' "${1//\//\\}"; }

# run_tool_full_code: as run_tool, but through cmd so that tool_rc holds the
# whole Windows exit code; a Unix exit status keeps only its low 8 bits.
run_tool_full_code() {
  local code_file
  code_file="$(wine_unix_path 'C:\fbsweep-exit.txt')"
  rm -f "$code_file"
  (cd "$WORK" && LC_ALL="${CASE_LOCALE:-pt_BR.UTF-8}" "$WINE" cmd /v:on /c \
    "$(win_path "$EXE") & echo !errorlevel!>C:\fbsweep-exit.txt" >"$WORK/out.bin" 2>"$WORK/err.bin" </dev/null)
  tool_rc="$(tr -d '\r\n ' <"$code_file" 2>/dev/null)"
  rm -f "$code_file"
}

# The checks of one case collect their problems; case_end reports them.
problems=()
problem() { problems+=("$1"); }
case_end() {  # case_end NAME
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1"
    printf '  %s\n' "${problems[@]}"
    failed=$((failed + 1))
  fi
  problems=()
}

# expect_run EXPECTED_EXIT EXPECTED_STDOUT (lines joined by CR LF, printf %b)
expect_run() {
  [ "$tool_rc" = "$1" ] || problem "exit code $tool_rc, expected $1"
  printf '%b' "$2" >"$WORK/want.bin"
  cmp -s "$WORK/out.bin" "$WORK/want.bin" || problem "console output differs (cat -v):
$(diff <(cat -v "$WORK/want.bin") <(cat -v "$WORK/out.bin") | head -20)"
  [ ! -s "$WORK/err.bin" ] || problem "standard error: $(head -c 500 "$WORK/err.bin")"
}

# expect_changes BEFORE AFTER REMOVED_REGEX: the only change between the two
# snapshots is that entries whose path matches REMOVED_REGEX (an extended
# regular expression anchored at the start) are gone.
expect_changes() {
  local unexpected
  unexpected="$(diff <(echo "$1") <(echo "$2") | grep -E '^[<>] ' | grep -vE "^< ($3)")"
  [ -z "$unexpected" ] || problem "unexpected changes on disk:
$(echo "$unexpected" | head -20)"
}

# run_case NAME EXPECTED_EXIT EXPECTED_STDOUT: a run that must change nothing.
run_case() {
  local before
  before="$(snapshot)"
  run_tool
  expect_run "$2" "$3"
  expect_changes "$before" "$(snapshot)" '$^'
  case_end "$1"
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
trap 'for p in "${sleeper_pids[@]}" $xvfb_pid; do kill -9 "$p" 2>/dev/null; done' EXIT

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

# start_fb25_servers: starts the server and the guard of the Firebird 2.5
# installation under Program Files as services; their host PIDs in
# server_pids. Returns once each one runs.
start_fb25_servers() {
  local exe tries
  server_pids=()
  for exe in fbserver.exe fbguard.exe; do
    "$WINE" "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\$exe" --service '--ready=C:\fbsweep-fixtures\ready' \
      </dev/null >/dev/null 2>&1 &
    sleeper_pids+=($!) server_pids+=($!)
    for ((tries = 0; tries < 100; tries++)); do [ -e "$FIXTURES/ready" ] && break; sleep 0.1; done
    rm -f "$FIXTURES/ready"
  done
}

# expect_fb25_stopped_and_unregistered: the Firebird 2.5 installation's
# service tool was told to stop, its servers no longer run and its
# DefaultInstance registration is gone.
expect_fb25_stopped_and_unregistered() {
  local p
  report_lines | grep -qxE 'commandline="?C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\bin\\instsvc\.exe"? +stop' ||
    problem "the service tool was not told to stop: $(report_lines)"
  for p in "${server_pids[@]}"; do running "$p" && problem "server process $p still runs"; done
  "$WINE" reg query "$INSTANCES" /v DefaultInstance /reg:64 </dev/null >/dev/null 2>&1 &&
    problem "the registry value DefaultInstance is still there"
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
  local p
  for p in "${server_pids[@]}"; do
    if running "$p"; then
      [ "$2" = running ] || problem "server process $p still runs"
    else
      [ "$2" = ended ] || problem "server process $p ended"
    fi
  done
  running "$unrelated_pid" || problem "the unrelated process ended"
  case_end "$1"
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

# --- Removal: uninstallers, retired directories, the purge ---
# The fixture uninstaller plays an installation's own two-phase uninstaller:
# it removes what its data file (unins00N.dat) lists and then itself and the
# folders left empty. The fixture service tool records its command lines in
# the report file, as does the uninstaller.
UNINSTALLER="$FBSWEEP_WINDOWS_BUILD/tests/fixtures/uninstaller.exe"
INSTSVC="$FBSWEEP_WINDOWS_BUILD/tests/fixtures/instsvc.exe"
HOLD_FILE="$FBSWEEP_WINDOWS_BUILD/tests/fixtures/hold_file.exe"
REPORT="$(wine_unix_path 'C:\fbsweep-report.txt')"
INSTANCES='HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances'

# add_uninstaller DIR NAME ENTRY...: uninstaller NAME (unins000 ...) in DIR
# with the entries of its data file.
add_uninstaller() {
  local dir="$1" name="$2"
  shift 2
  cp "$UNINSTALLER" "$dir/$name.exe"
  printf '%s\r\n' "$@" >"$dir/$name.dat"
}

# report_lines: the report file as UTF-8 lines, without CR.
report_lines() { [ -f "$REPORT" ] && iconv -f UTF-16LE -t UTF-8 "$REPORT" | tr -d '\r'; }

# DDMMYY of a day relative to today, as fbsweep stamps retired directories.
stamp_of() { date -d "$1" +%d%m%y; }

# blocks FILE: the console lines of FILE grouped per candidate (a block
# starts with a line that begins with C:\), one block a line, sorted: the
# order in which a folder's subfolders are listed is the file system's.
blocks() {
  LC_ALL=C awk 'BEGIN { RS = "\r\n" }
    /^C:\\/ { if (cur != "") print cur; cur = $0; next }
    { cur = cur " | " $0 }
    END { if (cur != "") print cur }' "$1" | LC_ALL=C sort
}

# expect_blocks EXPECTED_EXIT EXPECTED_STDOUT: as expect_run, with the
# candidates' blocks compared in any order.
expect_blocks() {
  [ "$tool_rc" = "$1" ] || problem "exit code $tool_rc, expected $1"
  printf '%b' "$2" >"$WORK/want.bin"
  [ "$(blocks "$WORK/out.bin")" = "$(blocks "$WORK/want.bin")" ] &&
    [ "$(wc -c <"$WORK/out.bin")" = "$(wc -c <"$WORK/want.bin")" ] || problem "console output differs:
$(diff <(blocks "$WORK/want.bin") <(blocks "$WORK/out.bin") | head -20)"
  [ ! -s "$WORK/err.bin" ] || problem "standard error: $(head -c 500 "$WORK/err.bin")"
}

# find_retired PARENT UPPER_NAME STARTED ENDED: the single folder retired
# from PARENT/UPPER_NAME in a run between the two times (seconds): its host
# path in `retired`, its stamp (DDMMYY_hhmmss) in `stamp`.
find_retired() {
  retired="$(find "$1" -mindepth 1 -maxdepth 1 -name '*_OLD*')"
  stamp="${retired##*_OLD}"
  if [ "$(echo "$retired" | wc -l)" = 1 ] && [[ "$retired" = "$1/${2}_OLD"* ]] &&
    [[ "$stamp" =~ ^([0-9]{2})([0-9]{2})([0-9]{2})_([0-9]{2})([0-9]{2})([0-9]{2})$ ]]; then
    local m=("${BASH_REMATCH[@]}") at
    at=$(date -d "20${m[3]}-${m[2]}-${m[1]} ${m[4]}:${m[5]}:${m[6]}" +%s 2>/dev/null || echo 0)
    ((at >= $3 - 2 && at <= $4 + 2)) || problem "stamp $stamp is not the time of the run"
  else
    problem "no single retired folder named ${2}_OLD + DDMMYY_hhmmss: $retired"
    stamp=000000_000000
  fi
}

# expect_run_log RETIRED_WINDOWS_PATH DELETED_COUNT: the run log in $retired
# holds six lines, each the local date and time then its text, in the ANSI
# code page (Windows-1252 here), CR LF after each.
expect_run_log() {
  local log="$retired/DataTelvarin.dat" retired_ansi
  retired_ansi="$(printf '%s' "$1" | iconv -t CP1252)"
  printf '%s\r\n' " - Parando Firebird unins000.exe" " - Executando unins000.exe" " - Executando OK" \
    " - Excluindo Arquivos de Dir:$retired_ansi" " - Arquivos Excluidos:$2" "OK" >"$WORK/log-want.bin"
  if [ -f "$log" ]; then
    LC_ALL=C sed -E 's/^[0-3][0-9]\/[01][0-9]\/20[0-9]{2} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]//' "$log" >"$WORK/log-texts.bin"
    cmp -s "$WORK/log-texts.bin" "$WORK/log-want.bin" || problem "run log differs:
$(diff <(cat -v "$WORK/log-want.bin") <(cat -v "$log") | head -20)"
    [ "$(grep -c $'\r$' "$log")" = 6 ] && [ "$(tail -c 2 "$log" | od -An -c | tr -d ' ')" = '\r\n' ] ||
      problem "run log lines do not all end in CR LF"
  else
    problem "no run log in the retired folder"
  fi
}

if [ -f "$UNINSTALLER" ] && [ -f "$INSTSVC" ] && [ -f "$SLEEPER" ]; then
  export FBSWEEP_PROBE_REPORT='C:\fbsweep-report.txt'

  # The typical run: a registered Firebird 2.5 with its server running.
  reset_machine
  rm -f "$REPORT"
  fb25="$PF/Firebird/Firebird_2_5"
  mkdir -p "$fb25/bin" "$FIXTURES"
  touch "$fb25/bin/fbclient.dll"
  cp "$SLEEPER" "$fb25/bin/fbserver.exe"
  cp "$SLEEPER" "$fb25/bin/fbguard.exe"
  cp "$INSTSVC" "$fb25/bin/instsvc.exe"
  add_uninstaller "$fb25" unins000 'bin\fbclient.dll' 'bin\fbserver.exe' 'bin\fbguard.exe' 'bin\instsvc.exe' \
    "reg $INSTANCES|DefaultInstance"
  reg_add 64 "$INSTANCES" DefaultInstance 'C:\Program Files\Firebird\Firebird_2_5\'
  start_fb25_servers
  before="$(snapshot)"
  run_tool
  expect_run 0 'C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\nExecutando C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins000.exe\r\n'
  expect_changes "$before" "$(snapshot)" 'Program Files/Firebird/Firebird_2_5[ /]'
  [ ! -e "$fb25" ] || problem "the installation folder is still there"
  report_lines | grep -qxF 'uninstaller commandline="C:\PROGRAM FILES\FIREBIRD\FIREBIRD_2_5\unins000.exe" /silent' ||
    problem "the uninstaller was not run as expected: $(report_lines)"
  report_lines | grep -qxE 'uninstaller directory=C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\?' ||
    problem "the uninstaller ran in another folder: $(report_lines)"
  expect_fb25_stopped_and_unregistered
  case_end "typical run: service stopped, server ended, installation uninstalled"
  stop_sleepers
  reg_reset

  # A "_RT_" installation that keeps files after its uninstaller ran: a
  # database, a log, and binaries added after it was installed.
  reset_machine
  rm -f "$REPORT"
  rt_name='Firebird_RT_30_Filial_São_Paulo'
  rt_upper='FIREBIRD_RT_30_FILIAL_SÃO_PAULO'
  rt="$PF86/Firebird/$rt_name"
  mkdir -p "$rt/data" "$rt/plugins" "$rt/tools"
  touch "$rt/fbclient.dll"
  cp "$SLEEPER" "$rt/firebird.exe"
  cp "$INSTSVC" "$rt/instsvc.exe"
  add_uninstaller "$rt" unins000 fbclient.dll firebird.exe instsvc.exe
  printf 'banco de dados' >"$rt/data/LOJA.FDB"
  printf 'log do servidor\r\n' >"$rt/firebird.log"
  cp "$SLEEPER" "$rt/plugins/udr_extra.dll"
  cp "$SLEEPER" "$rt/tools/backup.exe"
  started=$(date +%s)
  run_tool
  ended=$(date +%s)
  find_retired "$PF86/Firebird" "$rt_upper" "$started" "$ended"
  rt_win="C:\\\\PROGRAM FILES (X86)\\\\FIREBIRD\\\\$rt_upper"
  # Unregistered, the installation is located by the Program Files scan,
  # in the scan's spelling, and so comes before its Firebird folder.
  expect_run 0 "$rt_win\\\\\r\nExecutando $rt_win\\\\unins000.exe\r\nExcluindo Arquivos de ${rt_win}_OLD$stamp\r\nRenomeando $rt_win\\\\ para/ ${rt_win}_OLD$stamp\r\nFinalizando...\r\nC:\\\\PROGRAM FILES (X86)\\\\FIREBIRD\\\\\r\n"
  [ ! -e "$rt" ] || problem "the installation folder kept its name"
  left="$(cd "$retired" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')"
  [ "$left" = "./DataTelvarin.dat ./data ./data/LOJA.FDB ./firebird.log ./plugins ./tools " ] ||
    problem "the retired folder holds: $left"
  [ "$(cat "$retired/data/LOJA.FDB" 2>/dev/null)" = 'banco de dados' ] || problem "the database changed"
  expect_run_log "C:\\PROGRAM FILES (X86)\\FIREBIRD\\${rt_upper}_OLD$stamp" 2
  case_end "_RT_ installation: uninstalled, binaries deleted, retired with its run log"

  # The purge: retired folders stamped 61 days ago go; 60 days ago, today,
  # in the future and names where letters follow "_OLD" stay, and so do the
  # folders beside them.
  reset_machine
  old61="Firebird_25_OLD$(stamp_of '61 days ago')_093000"
  kept=("Firebird_25_OLD$(stamp_of '60 days ago')_093000" "Firebird_25_OLD$(stamp_of today)_093000"
    "Firebird_25_OLD$(stamp_of '30 days')_093000" "Firebird_OLDER")
  for d in "$old61" "${kept[@]}"; do
    mkdir -p "$PF/Firebird/$d/data"
    printf 'x' >"$PF/Firebird/$d/firebird.conf"
    printf 'y' >"$PF/Firebird/$d/data/BANCO.FDB"
  done
  mkdir -p "$PF/Firebird/Dados/backup"
  printf 'canary\r\n' >"$PF/Firebird/Dados/backup/LOJA.FBK"
  canary="$(cd "$PF/Firebird/Dados" && tar cf - . | md5sum)"
  want='C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\DADOS\\\r\n'
  want+="C:\\\\PROGRAM FILES\\\\FIREBIRD\\\\${old61^^}\\\\\r\nExcluindo Dir OLD:${old61:15:6}\r\n"
  for d in "${kept[@]}"; do want+="C:\\\\PROGRAM FILES\\\\FIREBIRD\\\\${d^^}\\\\\r\n"; done
  before="$(snapshot)"
  run_tool
  expect_blocks 0 "$want"
  head -c 28 "$WORK/out.bin" | cmp -s - <(printf 'C:\\PROGRAM FILES\\FIREBIRD\\\r\n') ||
    problem "the Firebird folder is not the first candidate"
  expect_changes "$before" "$(snapshot)" "Program Files/Firebird/$old61[ /]"
  [ ! -e "$PF/Firebird/$old61" ] || problem "the 61-day-old folder is still there"
  [ "$canary" = "$(cd "$PF/Firebird/Dados" && tar cf - . | md5sum)" ] || problem "the canary folder changed"
  case_end "purge: only folders retired more than 60 days ago are deleted"

  # Turkish: linguistic upper-casing there gives "i" a dotted capital (U+0130)
  # and so paths that do not exist. The candidates keep the plain "I": the
  # uninstaller is found and run, and an old retired folder really goes.
  # Wine takes the user's locale from LC_ALL; the prefix's settings show it.
  reset_machine
  rm -f "$REPORT"
  LC_ALL=tr_TR.UTF-8 "$WINE" reg query 'HKCU\Control Panel\International' /v LocaleName </dev/null 2>/dev/null |
    grep -q 'tr-TR' || problem "Wine did not take the tr-TR locale from LC_ALL=tr_TR.UTF-8"
  tr_dir="$PF/Firebird/Firebird_Server_2_5"
  mkdir -p "$tr_dir/bin"
  touch "$tr_dir/bin/fbclient.dll"
  add_uninstaller "$tr_dir" unins000 'bin\fbclient.dll'
  tr_stamp="$(stamp_of '90 days ago')"
  tr_old="Firebird_RT_OLD${tr_stamp}_093000"
  mkdir -p "$PF/Firebird/$tr_old/data"
  printf 'y' >"$PF/Firebird/$tr_old/data/BANCO.FDB"
  before="$(snapshot)"
  CASE_LOCALE=tr_TR.UTF-8 run_tool
  expect_blocks 0 "C:\\\\PROGRAM FILES\\\\FIREBIRD\\\\\r\nC:\\\\PROGRAM FILES\\\\FIREBIRD\\\\FIREBIRD_SERVER_2_5\\\\\r\nExecutando C:\\\\PROGRAM FILES\\\\FIREBIRD\\\\FIREBIRD_SERVER_2_5\\\\unins000.exe\r\nC:\\\\PROGRAM FILES\\\\FIREBIRD\\\\FIREBIRD_RT_OLD${tr_stamp}_093000\\\\\r\nExcluindo Dir OLD:${tr_stamp}\r\n"
  report_lines | grep -qxF 'uninstaller commandline="C:\PROGRAM FILES\FIREBIRD\FIREBIRD_SERVER_2_5\unins000.exe" /silent' ||
    problem "the uninstaller was not run as expected: $(report_lines)"
  expect_changes "$before" "$(snapshot)" "Program Files/Firebird/(Firebird_Server_2_5|$tr_old)[ /]"
  [ ! -e "$tr_dir" ] || problem "the installation folder is still there"
  [ ! -e "$PF/Firebird/$tr_old" ] || problem "the old retired folder is still there"
  case_end "Turkish locale: plain I in every path, uninstaller run, old retired folder purged"

  # Uninstallers: the first of unins000-unins004 is run; unins005 is none; one
  # that cannot be started and one that never ends do not stop the run.
  reset_machine
  rm -f "$REPORT"
  mkdir -p "$PF/Firebird/Dois" "$PF/Firebird/Cinco" "$PF/Firebird/Quebrado" "$PF/Firebird/Travado"
  touch "$PF/Firebird/Dois/leiame.txt" "$PF/Firebird/Cinco/leiame.txt"
  add_uninstaller "$PF/Firebird/Dois" unins001 leiame.txt
  add_uninstaller "$PF/Firebird/Dois" unins003 leiame.txt
  add_uninstaller "$PF/Firebird/Cinco" unins005 leiame.txt
  printf 'not a program\r\n' >"$PF/Firebird/Quebrado/unins000.exe"
  add_uninstaller "$PF/Firebird/Travado" unins000 hang
  before="$(snapshot)"
  run_tool
  expect_blocks 0 'C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\DOIS\\\r\nExecutando C:\\PROGRAM FILES\\FIREBIRD\\DOIS\\unins001.exe\r\nC:\\PROGRAM FILES\\FIREBIRD\\CINCO\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\QUEBRADO\\\r\nExecutando C:\\PROGRAM FILES\\FIREBIRD\\QUEBRADO\\unins000.exe\r\nC:\\PROGRAM FILES\\FIREBIRD\\TRAVADO\\\r\nExecutando C:\\PROGRAM FILES\\FIREBIRD\\TRAVADO\\unins000.exe\r\n'
  expect_changes "$before" "$(snapshot)" 'Program Files/Firebird/Dois/(unins001\.exe|unins001\.dat|leiame\.txt) '
  [ -f "$PF/Firebird/Dois/unins003.exe" ] || problem "unins003.exe is gone"
  [ "$(report_lines | grep -c '^uninstaller commandline=')" = 2 ] &&
    report_lines | grep -qxF 'uninstaller commandline="C:\PROGRAM FILES\FIREBIRD\DOIS\unins001.exe" /silent' ||
    problem "expected unins001 of Dois and the one of Travado to run: $(report_lines)"
  case_end "uninstallers: unins001 before unins003, unins005 ignored, broken and hung ones passed over"

  # The purge over a file another process holds open (a server or an
  # antivirus): the run goes on to its end, the held file stays with the
  # folders above it, everything else in the folder goes, nothing beside it
  # changes. Where Windows would let the shell show an error box here, the
  # tool asks it not to; Wine never shows one, so the flags themselves are
  # checked by the native tests.
  if [ -f "$HOLD_FILE" ]; then
    reset_machine
    old="Firebird_25_OLD$(stamp_of '90 days ago')_093000"
    mkdir -p "$PF/Firebird/$old/data" "$PF/Firebird/$old/logs" "$PF/Firebird/Dados"
    printf 'x' >"$PF/Firebird/$old/firebird.conf"
    printf 'banco' >"$PF/Firebird/$old/data/LOJA.FDB"
    printf 'outro' >"$PF/Firebird/$old/data/OUTRO.FDB"
    printf 'log' >"$PF/Firebird/$old/logs/firebird.log"
    printf 'canary\r\n' >"$PF/Firebird/Dados/LOJA.FBK"
    rm -f "$WORK/hold.in" "$WORK/hold.out"
    mkfifo "$WORK/hold.in"
    "$WINE" "$HOLD_FILE" "C:\\Program Files\\Firebird\\$old\\data\\LOJA.FDB" <"$WORK/hold.in" >"$WORK/hold.out" 2>&1 &
    holder=$!
    # The holder lets go when its standard input ends, that is when this
    # writer ends. Only the writer holds the pipe's writing end: Wine's
    # background programs inherit the descriptors of the script's calls.
    sleep 600 >"$WORK/hold.in" &
    hold_writer=$!
    sleeper_pids+=("$holder" "$hold_writer")
    for ((tries = 0; tries < 100; tries++)); do grep -q ready "$WORK/hold.out" 2>/dev/null && break; sleep 0.1; done
    before="$(snapshot)"
    run_tool
    expect_blocks 0 "C:\\\\PROGRAM FILES\\\\FIREBIRD\\\\\r\nC:\\\\PROGRAM FILES\\\\FIREBIRD\\\\DADOS\\\\\r\nC:\\\\PROGRAM FILES\\\\FIREBIRD\\\\${old^^}\\\\\r\nExcluindo Dir OLD:${old:15:6}\r\n"
    expect_changes "$before" "$(snapshot)" "Program Files/Firebird/$old/(firebird\.conf|data/OUTRO\.FDB|logs)[ /]"
    [ "$(cat "$PF/Firebird/$old/data/LOJA.FDB" 2>/dev/null)" = banco ] || problem "the held file is gone or changed"
    [ ! -e "$PF/Firebird/$old/logs" ] && [ ! -e "$PF/Firebird/$old/firebird.conf" ] ||
      problem "the purge left more than the held file"
    kill "$hold_writer" 2>/dev/null
    for ((tries = 0; tries < 50; tries++)); do running "$holder" || break; sleep 0.1; done
    running "$holder" && problem "the holder did not let go of the file"
    stop_sleepers
    rm -f "$WORK/hold.in"
    case_end "purge over a file held open: the run ends, the held file stays, the rest of the folder goes"
  else
    echo "FAIL held file: no hold_file fixture at $HOLD_FILE (build the Windows tests first)"
    failed=$((failed + 1))
  fi

  # One run at a time: while a first run waits for its uninstaller, a
  # second one changes nothing, says so on standard error and exits 1618 at
  # once; the first then completes as usual.
  reset_machine
  rm -f "$REPORT"
  release='C:\fbsweep-release'
  rm -f "$(wine_unix_path "$release")"
  busy="$PF/Firebird/Firebird_3_0"
  mkdir -p "$busy"
  touch "$busy/leiame.txt"
  add_uninstaller "$busy" unins000 leiame.txt "wait $release"
  before="$(snapshot)"
  (cd "$WORK" && LC_ALL=pt_BR.UTF-8 "$WINE" "$EXE" >"$WORK/out1.bin" 2>"$WORK/err1.bin" </dev/null) &
  first=$!
  for ((tries = 0; tries < 200; tries++)); do report_lines | grep -q '^uninstaller commandline=' && break; sleep 0.1; done
  report_lines | grep -q '^uninstaller commandline=' || problem "the first run never started its uninstaller"
  t0=$(date +%s%N)
  run_tool_full_code
  elapsed_ms=$((($(date +%s%N) - t0) / 1000000))
  [ "$tool_rc" = 1618 ] || problem "second run: exit code $tool_rc, expected 1618"
  [ ! -s "$WORK/out.bin" ] || problem "second run wrote: $(head -c 300 "$WORK/out.bin")"
  printf 'Outra execução do fbsweep já está em andamento nesta máquina; nada foi alterado.\r\n' >"$WORK/want.bin"
  cmp -s "$WORK/err.bin" "$WORK/want.bin" || problem "second run, standard error: $(cat -v "$WORK/err.bin")"
  ((elapsed_ms < 1000)) || problem "second run took $elapsed_ms ms"
  expect_changes "$before" "$(snapshot)" '$^'
  [ "$(report_lines | grep -c '^uninstaller commandline=')" = 1 ] || problem "the uninstaller ran twice"
  touch "$(wine_unix_path "$release")"
  wait "$first"
  first_rc=$?
  [ "$first_rc" = 0 ] || problem "first run: exit code $first_rc"
  printf 'C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\\r\nExecutando C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\unins000.exe\r\n' >"$WORK/want.bin"
  cmp -s "$WORK/out1.bin" "$WORK/want.bin" || problem "first run, console output: $(cat -v "$WORK/out1.bin")"
  [ ! -s "$WORK/err1.bin" ] || problem "first run, standard error: $(head -c 300 "$WORK/err1.bin")"
  [ ! -e "$busy" ] || problem "the first run did not complete the uninstall"
  rm -f "$(wine_unix_path "$release")"
  case_end "one run at a time: a second run exits 1618 at once (${elapsed_ms} ms) and changes nothing"
else
  echo "FAIL removal: fixtures missing under $FBSWEEP_WINDOWS_BUILD/tests/fixtures (build the Windows tests first)"
  failed=$((failed + 1))
fi

# --- No console at all ---
# A launcher that passes DETACHED_PROCESS and redirects nothing leaves the
# tool with no standard output or error: its lines are dropped and it does
# its whole job. An output that exists and fails (here a full disk) still
# ends the run with exit code 1 and the message on standard error.
LAUNCHER="$FBSWEEP_WINDOWS_BUILD/tests/fixtures/detached_launcher.exe"
if [ -f "$LAUNCHER" ]; then
  reset_machine
  purged="Firebird_25_OLD$(stamp_of '90 days ago')_093000"
  fresh="Firebird_25_OLD$(stamp_of today)_093000"
  for d in "$purged" "$fresh"; do
    mkdir -p "$PF/Firebird/$d/data" && printf 'y' >"$PF/Firebird/$d/data/BANCO.FDB"
  done
  result="$(wine_unix_path 'C:\fbsweep-detached.txt')"
  rm -f "$result"
  before="$(snapshot)"
  (cd "$WORK" && LC_ALL=pt_BR.UTF-8 "$WINE" "$LAUNCHER" 'C:\fbsweep-detached.txt' "Z:${EXE//\//\\}" \
    >"$WORK/out.bin" 2>"$WORK/err.bin" </dev/null)
  [ "$(tr -d '\r\n' <"$result" 2>/dev/null)" = exitcode=0 ] ||
    problem "the detached run did not end with exit code 0: $(cat "$result" 2>/dev/null || echo 'no result file')"
  [ ! -s "$WORK/out.bin" ] && [ ! -s "$WORK/err.bin" ] ||
    problem "the detached run wrote to the launcher's output: $(head -c 300 "$WORK/out.bin" "$WORK/err.bin")"
  expect_changes "$before" "$(snapshot)" "Program Files/Firebird/$purged[ /]"
  [ ! -e "$PF/Firebird/$purged" ] || problem "the 90-day-old retired folder is still there"
  rm -f "$result"
  case_end "no console and nothing redirected: lines dropped, the job done, exit code 0"

  mkdir -p "$PF/Firebird/$purged"
  before="$(snapshot)"
  (cd "$WORK" && LC_ALL=pt_BR.UTF-8 "$WINE" "$EXE" >/dev/full 2>"$WORK/err.bin" </dev/null)
  tool_rc=$?
  [ "$tool_rc" = 1 ] || problem "exit code $tool_rc, expected 1"
  [ "$(tail -c 2 "$WORK/err.bin" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    problem "no message on standard error: $(head -c 300 "$WORK/err.bin")"
  expect_changes "$before" "$(snapshot)" '$^'
  case_end "standard output on a full disk: the run ends at its first line, exit code 1"
else
  echo "FAIL no console: no launcher fixture at $LAUNCHER (build the Windows tests first)"
  failed=$((failed + 1))
fi

# --- Real Inno Setup installations ---
# The fixture installations built with the real compiler, installed
# silently, and removed by the shipped exe through their real two-phase
# uninstallers.

# inno_install NAME: builds (once) and silently installs the fixture
# installation of tests/e2e/installers/NAME.iss.
inno_install() {
  local out="$WORK/installers" setup
  setup="$out/$(sed -n 's/^OutputBaseFilename=//p' "$FBSWEEP_ROOT/tests/e2e/installers/$1.iss").exe"
  if [ ! -f "$setup" ]; then
    mkdir -p "$out"
    "$WINE" "$ISCC" /Q "/O$(win_path "$out")" "/DFixtures=$(win_path "$FBSWEEP_WINDOWS_BUILD/tests/fixtures")" \
      "$(win_path "$FBSWEEP_ROOT/tests/e2e/installers/$1.iss")" >"$WORK/iscc-$1.log" 2>&1 </dev/null ||
      { problem "ISCC could not build $1: $(tail -5 "$WORK/iscc-$1.log")"; return 1; }
  fi
  "$WINE" "$setup" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART >/dev/null 2>&1 </dev/null ||
    { problem "the silent install of $1 failed"; return 1; }
}

# gone_within SECONDS PATH: the path disappears within the time (the
# uninstaller's second phase may still be at work when the tool ends).
gone_within() {
  local tries
  for ((tries = 0; tries < $1 * 10; tries++)); do [ -e "$2" ] || return 0; sleep 0.1; done
  return 1
}

if [ -n "$inno_skip" ]; then
  echo "SKIP real Inno Setup installations (typical run, _RT_ retire): $inno_skip"
elif [ ! -f "$ISCC" ]; then
  echo "FAIL real Inno Setup installations: no ISCC.exe at $ISCC (run scripts/setup.sh)"
  failed=$((failed + 1))
elif [ -z "$xvfb_pid" ]; then
  echo "FAIL real Inno Setup installations: no X server (Xvfb) for the installers' windows (run scripts/setup.sh)"
  failed=$((failed + 1))
elif [ -f "$SLEEPER" ] && [ -f "$INSTSVC" ]; then
  export FBSWEEP_PROBE_REPORT='C:\fbsweep-report.txt'

  # The typical run on a true Firebird 2.5 installation with its server
  # running: service stopped, server ended, uninstalled by its own
  # uninstaller, its registration gone.
  reset_machine
  reg_reset
  rm -f "$REPORT"
  if inno_install firebird25; then
    fb25="$PF/Firebird/Firebird_2_5"
    mkdir -p "$FIXTURES"
    start_fb25_servers
    before="$(snapshot)"
    run_tool
    expect_run 0 'C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\nExecutando C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins000.exe\r\n'
    gone_within 30 "$fb25" || problem "the installation folder is still there"
    # Its uninstaller also takes the Firebird folder it made.
    expect_changes "$before" "$(snapshot)" 'Program Files/Firebird[ /]'
    expect_fb25_stopped_and_unregistered
  fi
  case_end "real Inno Setup 2.5 installation: service stopped, uninstalled, DefaultInstance gone"
  stop_sleepers
  reg_reset

  # A true "_RT_" installation with a database and a plugin added after it
  # was installed: its uninstaller leaves them, the tool deletes the
  # plugin binary and retires the folder with its run log.
  reset_machine
  rm -f "$REPORT"
  if inno_install firebird_rt; then
    rt="$PF86/Firebird/Firebird_RT_30"
    mkdir -p "$rt/data" "$rt/plugins"
    printf 'banco de dados' >"$rt/data/LOJA.FDB"
    cp "$SLEEPER" "$rt/plugins/udr_extra.dll"
    started=$(date +%s)
    run_tool
    ended=$(date +%s)
    find_retired "$PF86/Firebird" FIREBIRD_RT_30 "$started" "$ended"
    rt_win='C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30'
    expect_run 0 "$rt_win\\\\\r\nExecutando $rt_win\\\\unins000.exe\r\nExcluindo Arquivos de ${rt_win}_OLD$stamp\r\nRenomeando $rt_win\\\\ para/ ${rt_win}_OLD$stamp\r\nFinalizando...\r\nC:\\\\PROGRAM FILES (X86)\\\\FIREBIRD\\\\\r\n"
    left="$(cd "$retired" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')"
    [ "$left" = "./DataTelvarin.dat ./data ./data/LOJA.FDB ./plugins " ] || problem "the retired folder holds: $left"
    [ "$(cat "$retired/data/LOJA.FDB" 2>/dev/null)" = 'banco de dados' ] || problem "the database changed"
    report_lines | grep -qxE 'commandline="?C:\\PROGRAM FILES \(X86\)\\FIREBIRD\\FIREBIRD_RT_30\\instsvc\.exe"? +stop' ||
      problem "the service tool was not told to stop: $(report_lines)"
    expect_run_log 'C:\PROGRAM FILES (X86)\FIREBIRD\FIREBIRD_RT_30_OLD'"$stamp" 1
  fi
  case_end "real Inno Setup _RT_ installation: uninstalled, retired with its run log"

  # Setup's and the uninstaller's helpers tidy their temporary folders a
  # moment after the tool has ended. Let them finish, so that the cases
  # below, which compare the whole prefix, start from a machine at rest.
  for ((tries = 0; tries < 300; tries++)); do
    compgen -G "$WINEPREFIX/drive_c/users/*/Temp/is-*.tmp" >/dev/null || break
    sleep 0.1
  done
  rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/is-*.tmp "$WINEPREFIX"/drive_c/users/*/Temp/*iu*.tmp
else
  echo "FAIL real Inno Setup installations: fixtures missing under $FBSWEEP_WINDOWS_BUILD/tests/fixtures"
  failed=$((failed + 1))
fi

# --- The operator's options: help, version, usage errors, preview, report, log ---
# A machine with a registered server whose service runs, a "_RT_"
# installation whose data survives its uninstaller, and a folder retired
# 90 days ago. The preview must leave the whole prefix as it was (every file
# with its content and time, both registry views of HKLM and HKCU, the
# prefix's processes) and announce what the run that follows then does.
SCHEMA_CHECK="$FBSWEEP_ROOT/tests/e2e/report_agrees.py"

# The prefix's own processes (its Wine processes carry its WINEPREFIX),
# by PID and command line; ended ones excluded.
prefix_processes() {
  local p cmd
  for p in /proc/[0-9]*; do
    # Processes come and go while the list is read: a vanished one is skipped.
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    grep -q '^State:.*Z' "$p/status" 2>/dev/null && continue
    cmd="$({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null)"
    # Windows programs and Wine's own, not this script's helpers (which
    # share its environment).
    [[ "${cmd,,}" =~ \.exe|wine ]] && printf '%s %s\n' "${p#/proc/}" "$cmd"
  done | sort
}

# prefix_state FILE: the whole machine as the cases compare it. The exports
# run in the tool's locale: Wine brings the user's regional settings in line
# with LC_ALL whenever a program starts, which is none of the tool's doing.
prefix_state() {
  local view
  local -x LC_ALL=pt_BR.UTF-8
  python3 "$FBSWEEP_ROOT/tests/e2e/prefix_state.py" "$WINEPREFIX" "$WORK/state-cache.json" >"$1"
  for view in 64 32; do
    "$WINE" reg export HKLM "C:\\fbsweep-hklm.reg" "/reg:$view" /y </dev/null >/dev/null 2>&1
    echo "== HKLM /reg:$view" >>"$1"
    iconv -f UTF-16LE -t UTF-8 "$(wine_unix_path 'C:\fbsweep-hklm.reg')" >>"$1"
  done
  "$WINE" reg export HKCU "C:\\fbsweep-hkcu.reg" /y </dev/null >/dev/null 2>&1
  echo "== HKCU" >>"$1"
  iconv -f UTF-16LE -t UTF-8 "$(wine_unix_path 'C:\fbsweep-hkcu.reg')" >>"$1"
  rm -f "$(wine_unix_path 'C:\fbsweep-hklm.reg')" "$(wine_unix_path 'C:\fbsweep-hkcu.reg')"
  echo "== processes" >>"$1"
  prefix_processes >>"$1"
}

# own_lines FILE: the run's own lines of a console file (announcements of a
# preview left out), retire stamps made comparable.
own_lines() {
  tr -d '\r' <"$1" | grep -v '^\[PLANEJADO\] ' | sed -E 's/_OLD[0-9]{6}_[0-9]{6}/_OLD<stamp>/g'
}

if [ -f "$UNINSTALLER" ] && [ -f "$INSTSVC" ] && [ -f "$SLEEPER" ]; then
  export FBSWEEP_PROBE_REPORT='C:\fbsweep-report.txt'
  reset_machine
  rm -f "$REPORT"
  fb25="$PF/Firebird/Firebird_2_5"
  mkdir -p "$fb25/bin" "$FIXTURES"
  touch "$fb25/bin/fbclient.dll"
  cp "$SLEEPER" "$fb25/bin/fbserver.exe"
  cp "$INSTSVC" "$fb25/bin/instsvc.exe"
  add_uninstaller "$fb25" unins000 'bin\fbclient.dll' 'bin\fbserver.exe' 'bin\instsvc.exe' \
    "reg $INSTANCES|DefaultInstance"
  reg_add 64 "$INSTANCES" DefaultInstance 'C:\Program Files\Firebird\Firebird_2_5\'
  rt="$PF86/Firebird/Firebird_RT_30"
  mkdir -p "$rt/data"
  touch "$rt/fbclient.dll"
  add_uninstaller "$rt" unins000 fbclient.dll
  printf 'banco de dados' >"$rt/data/LOJA.FDB"
  old90="Firebird_25_OLD$(stamp_of '90 days ago')_093000"
  mkdir -p "$PF/Firebird/$old90/data"
  printf 'y' >"$PF/Firebird/$old90/data/BANCO.FDB"
  server_pids=()
  "$WINE" 'C:\Program Files\Firebird\Firebird_2_5\bin\fbserver.exe' --service '--ready=C:\fbsweep-fixtures\ready' \
    </dev/null >/dev/null 2>&1 &
  sleeper_pids+=($!) server_pids+=($!)
  for ((tries = 0; tries < 100; tries++)); do [ -e "$FIXTURES/ready" ] && break; sleep 0.1; done
  rm -f "$FIXTURES/ready"
  prefix_state "$WORK/state-before.txt"

  version_in_resource="$(strings -el "$EXE" | grep -A1 -x 'FileVersion' | tail -1)"
  run_with --help
  [ "$tool_rc" = 0 ] && head -c 5 "$WORK/out.bin" | grep -q '^Uso: ' && [ ! -s "$WORK/err.bin" ] ||
    problem "--help: exit $tool_rc, output $(head -c 200 "$WORK/out.bin")"
  run_with /?
  [ "$tool_rc" = 0 ] && head -c 5 "$WORK/out.bin" | grep -q '^Uso: ' || problem "/?: exit $tool_rc"
  run_with --version
  [ "$tool_rc" = 0 ] && [ "$(cat "$WORK/out.bin")" = "fbsweep $version_in_resource"$'\r' ] ||
    problem "--version: exit $tool_rc, '$(cat -v "$WORK/out.bin")', resource says $version_in_resource"
  run_with --plna
  [ "$tool_rc" = 2 ] && [ ! -s "$WORK/out.bin" ] && [ "$(tr -d '\r' <"$WORK/err.bin" | wc -l)" = 1 ] &&
    grep -q -- '--plna' "$WORK/err.bin" || problem "usage error: exit $tool_rc, stderr $(cat "$WORK/err.bin")"
  run_with --plan --plan
  [ "$tool_rc" = 2 ] || problem "a repeated --plan: exit $tool_rc"
  run_with --plan --json
  [ "$tool_rc" = 3 ] || problem "--plan --json: exit $tool_rc, expected 3"
  cp "$WORK/out.bin" "$WORK/plan.json"
  cp "$WORK/err.bin" "$WORK/plan-json-console.bin"
  run_with --plan
  [ "$tool_rc" = 3 ] || problem "--plan: exit $tool_rc, expected 3"
  [ ! -s "$WORK/err.bin" ] || problem "--plan wrote to standard error: $(head -c 300 "$WORK/err.bin")"
  cp "$WORK/out.bin" "$WORK/plan.bin"
  prefix_state "$WORK/state-after.txt"
  cmp -s "$WORK/state-before.txt" "$WORK/state-after.txt" || problem "the machine changed:
$(diff "$WORK/state-before.txt" "$WORK/state-after.txt" | head -20)"
  case_end "--help, /?, --version, usage errors, --plan and --plan --json leave the whole machine as it was"

  # What the preview announced, then the run that follows it.
  rtw='C:\PROGRAM FILES (X86)\FIREBIRD\FIREBIRD_RT_30'
  for want in "[PLANEJADO] Parar o serviço Firebird: C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\bin\\instsvc.exe stop" \
    "[PLANEJADO] Executar \"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins000.exe\" /silent (a prévia supõe que ele não remove nada)" \
    "[PLANEJADO] Executar \"$rtw\\unins000.exe\" /silent (a prévia supõe que ele não remove nada)" \
    "[PLANEJADO] Excluir arquivo $rtw\\fbclient.dll" \
    "[PLANEJADO] Excluir pasta C:\\PROGRAM FILES\\FIREBIRD\\${old90^^}"; do
    tr -d '\r' <"$WORK/plan.bin" | grep -qxF -- "$want" || problem "the preview does not say: $want"
  done
  retire_line="$(tr -d '\r' <"$WORK/plan.bin" | grep -F "[PLANEJADO] Renomear $rtw para ")"
  [[ "$retire_line" =~ ^"[PLANEJADO] Renomear $rtw para $rtw"_OLD[0-9]{6}_[0-9]{6}$ ]] ||
    problem "the preview does not show the retire name: $retire_line"
  tr -d '\r' <"$WORK/plan.bin" | grep -qE '^\[PLANEJADO\] Finalizar processo fbserver\.exe \(PID [0-9]+\)$' ||
    problem "the preview does not end the server"
  tr -d '\r' <"$WORK/plan.bin" | grep -v '^\[PLANEJADO\] Permanece ' | tail -1 |
    grep -qE '^\[PLANEJADO\] Resumo: [0-9]+ alterações previstas; nada foi alterado\.$' ||
    problem "no closing summary: $(tail -c 200 "$WORK/plan.bin")"
  logfile="$(wine_unix_path 'C:\fbsweep-logs\turno 1\fbsweep.log')"
  rm -rf "$(wine_unix_path 'C:\fbsweep-logs')"
  run_with --json --log 'C:\fbsweep-logs\turno 1\fbsweep.log'
  [ "$tool_rc" = 0 ] || problem "the run: exit $tool_rc"
  cp "$WORK/out.bin" "$WORK/run.json"
  cp "$WORK/err.bin" "$WORK/run-console.bin"
  [ "$(own_lines "$WORK/plan.bin")" = "$(own_lines "$WORK/run-console.bin")" ] || problem "the run's lines differ from the preview's:
$(diff <(own_lines "$WORK/plan.bin") <(own_lines "$WORK/run-console.bin") | head -20)"
  [ ! -e "$fb25" ] || problem "the registered installation is still there"
  [ -z "$(find "$PF/Firebird" -maxdepth 1 -name "$old90")" ] || problem "the old retired folder is still there"
  for p in "${server_pids[@]}"; do running "$p" && problem "server process $p still runs"; done
  case_end "--plan lists the candidates, uninstallers, retire name and purge of the run that follows"

  for doc in plan:3:plan-json-console.bin run:0:run-console.bin; do
    IFS=: read -r mode code console <<<"$doc"
    out="$(python3 "$SCHEMA_CHECK" "$WORK/$mode.json" "$WORK/$console" "$mode" "$code" 2>&1)" ||
      problem "$mode report: $out"
  done
  grep -q '"endedInTime": true' "$WORK/run.json" || problem "the run's report has no uninstaller that ended in time"
  case_end "--json reports of a preview and of a run validate against the schema and agree with the console"

  run_with --plan --log 'C:\fbsweep-logs\turno 1\fbsweep.log'
  [ "$tool_rc" = 0 ] || problem "--plan after the run: exit $tool_rc, expected 0:
$(head -c 600 "$WORK/out.bin")"
  tr -d '\r' <"$WORK/out.bin" | tail -1 | grep -qxF '[PLANEJADO] Nenhuma alteração prevista.' ||
    problem "no 'nothing to do' summary"
  case_end "after the run --plan exits 0: nothing left to do"

  # The log: both invocations' lines, each after its UTC time, a closing
  # line with the exit code after each, CR LF throughout.
  if [ -f "$logfile" ]; then
    { tr -d '\r' <"$WORK/run-console.bin"; echo 'Fim, código de saída 0'
      tr -d '\r' <"$WORK/out.bin"; echo 'Fim, código de saída 0'; } >"$WORK/log-want.txt"
    sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z //' "$logfile" | tr -d '\r' >"$WORK/log-texts.txt"
    cmp -s "$WORK/log-want.txt" "$WORK/log-texts.txt" || problem "the log differs:
$(diff "$WORK/log-want.txt" "$WORK/log-texts.txt" | head -20)"
    [ "$(grep -cvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z .*'$'\r''$' "$logfile")" = 0 ] ||
      problem "log lines without a UTC time or CR LF"
  else
    problem "no log at $logfile"
  fi
  case_end "--log appends every line of two invocations with UTC times and exit codes, its folder created"
  stop_sleepers
  reg_reset
else
  echo "FAIL operator options: fixtures missing under $FBSWEEP_WINDOWS_BUILD/tests/fixtures"
  failed=$((failed + 1))
fi

wine_prefix_stop
[ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
