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
run_tool() {
  (cd "$WORK" && LC_ALL="${CASE_LOCALE:-pt_BR.UTF-8}" timeout "$RUN_LIMIT" "$WINE" "$EXE" \
    >"$WORK/out.bin" 2>"$WORK/err.bin" </dev/null)
  tool_rc=$?
  [ "$tool_rc" != 124 ] || problem "fbsweep.exe did not end within $RUN_LIMIT s"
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
  server_pids=()
  for exe in fbserver.exe fbguard.exe; do
    "$WINE" "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\$exe" --service '--ready=C:\fbsweep-fixtures\ready' \
      </dev/null >/dev/null 2>&1 &
    sleeper_pids+=($!) server_pids+=($!)
    for ((tries = 0; tries < 100; tries++)); do [ -e "$FIXTURES/ready" ] && break; sleep 0.1; done
    rm -f "$FIXTURES/ready"
  done
  before="$(snapshot)"
  run_tool
  expect_run 0 'C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\\r\nExecutando C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins000.exe\r\n'
  expect_changes "$before" "$(snapshot)" 'Program Files/Firebird/Firebird_2_5[ /]'
  [ ! -e "$fb25" ] || problem "the installation folder is still there"
  report_lines | grep -qxE 'commandline="?C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\bin\\instsvc\.exe"? +stop' ||
    problem "the service tool was not told to stop: $(report_lines)"
  report_lines | grep -qxF 'uninstaller commandline="C:\PROGRAM FILES\FIREBIRD\FIREBIRD_2_5\unins000.exe" /silent' ||
    problem "the uninstaller was not run as expected: $(report_lines)"
  report_lines | grep -qxE 'uninstaller directory=C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\?' ||
    problem "the uninstaller ran in another folder: $(report_lines)"
  for p in "${server_pids[@]}"; do running "$p" && problem "server process $p still runs"; done
  "$WINE" reg query "$INSTANCES" /v DefaultInstance /reg:64 </dev/null >/dev/null 2>&1 &&
    problem "the registry value DefaultInstance is still there"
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
  retired="$(find "$PF86/Firebird" -mindepth 1 -maxdepth 1 -name '*_OLD*')"
  stamp="${retired##*_OLD}"
  if [ "$(echo "$retired" | wc -l)" = 1 ] && [[ "$retired" = "$PF86/Firebird/${rt_upper}_OLD"* ]] &&
    [[ "$stamp" =~ ^([0-9]{2})([0-9]{2})([0-9]{2})_([0-9]{2})([0-9]{2})([0-9]{2})$ ]]; then
    m=("${BASH_REMATCH[@]}")
    at=$(date -d "20${m[3]}-${m[2]}-${m[1]} ${m[4]}:${m[5]}:${m[6]}" +%s 2>/dev/null || echo 0)
    ((at >= started - 2 && at <= ended + 2)) || problem "stamp $stamp is not the time of the run"
  else
    problem "no single retired folder named ${rt_upper}_OLD + DDMMYY_hhmmss: $retired"
    stamp=000000_000000
  fi
  rt_win="C:\\\\PROGRAM FILES (X86)\\\\FIREBIRD\\\\$rt_upper"
  # Unregistered, the installation is located by the Program Files scan,
  # in the scan's spelling, and so comes before its Firebird folder.
  expect_run 0 "$rt_win\\\\\r\nExecutando $rt_win\\\\unins000.exe\r\nExcluindo Arquivos de ${rt_win}_OLD$stamp\r\nRenomeando $rt_win\\\\ para/ ${rt_win}_OLD$stamp\r\nFinalizando...\r\nC:\\\\PROGRAM FILES (X86)\\\\FIREBIRD\\\\\r\n"
  [ ! -e "$rt" ] || problem "the installation folder kept its name"
  left="$(cd "$retired" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')"
  [ "$left" = "./DataTelvarin.dat ./data ./data/LOJA.FDB ./firebird.log ./plugins ./tools " ] ||
    problem "the retired folder holds: $left"
  [ "$(cat "$retired/data/LOJA.FDB" 2>/dev/null)" = 'banco de dados' ] || problem "the database changed"
  # The run log: six lines, each the local date and time then its text, in
  # the ANSI code page (Windows-1252 here), CR LF after each.
  log="$retired/DataTelvarin.dat"
  retired_ansi="$(printf '%s' "C:\\PROGRAM FILES (X86)\\FIREBIRD\\${rt_upper}_OLD$stamp" | iconv -t CP1252)"
  printf '%s\r\n' " - Parando Firebird unins000.exe" " - Executando unins000.exe" " - Executando OK" \
    " - Excluindo Arquivos de Dir:$retired_ansi" " - Arquivos Excluidos:2" "OK" >"$WORK/log-want.bin"
  if [ -f "$log" ]; then
    LC_ALL=C sed -E 's/^[0-3][0-9]\/[01][0-9]\/20[0-9]{2} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]//' "$log" >"$WORK/log-texts.bin"
    cmp -s "$WORK/log-texts.bin" "$WORK/log-want.bin" || problem "run log differs:
$(diff <(cat -v "$WORK/log-want.bin") <(cat -v "$log") | head -20)"
    [ "$(grep -c $'\r$' "$log")" = 6 ] && [ "$(tail -c 2 "$log" | od -An -c | tr -d ' ')" = '\r\n' ] ||
      problem "run log lines do not all end in CR LF"
  else
    problem "no run log in the retired folder"
  fi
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

wine_prefix_stop
echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
