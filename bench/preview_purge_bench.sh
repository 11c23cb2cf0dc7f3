#!/usr/bin/env bash
# What a preview of a purge costs against the run it previews and against
# "cmd /c rd /s /q" of an identical tree, under Wine, in one prefix: a
# retired folder due for purge holding FILES files in FOLDERS folders (10,000
# in 1,000 unless told). Each round builds the tree, times the preview
# (--plan), then the run that deletes it, then builds the tree again and
# times rd on it; the medians of the rounds and their ratios come last.
#   bash bench/preview_purge_bench.sh [EXE...]
# With more than one EXE (a build before and after a change, say), each
# round runs every one of them in turn on the same tree.
# Not part of scripts/test.sh: it takes minutes and measures, never judges.
#
# Figures (32-bit build, WoW64 prefix, Wine 8, a 2-core machine with nothing
# else running, load about 1.5), five rounds, each running the build before
# the purge walked its tree once in the folders' own spelling and the build
# after, on the same tree, medians in seconds:
#   before: preview 8.09, run 13.46, rd 8.03; preview/run 0.60, run/rd 1.68
#   after:  preview 3.70, run  9.73, rd 7.98; preview/run 0.38, run/rd 1.22
# (single rounds after: run 9.59 to 11.28 s, rd 7.78 to 8.44 s). On a
# machine busy with builds both spread two- to threefold and their ratio
# with them. Where the run's time goes (system calls counted with strace):
# most of it is Wine looking names up. The retired folder's path comes from
# the Program Files scan in upper case, so each call below it reads the
# three folders above it again to match "PROGRAM FILES", "FIREBIRD" and the
# folder's own name; a purge makes five calls a file (two attribute resets,
# a delete, an existence test before and after), rd about two, on names
# spelled as on disk. Before, the folders below the retired one
# were upper case too and every folder was searched twice for its files;
# the preview asked the machine three more times a file whether it was
# there and what its attributes were. The run lists each folder of the tree
# four times (holds, the empty-folder pass before the files go, the files,
# the folders after); the preview lists each once and opens each file once.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/wine-env.sh
echo "preview purge bench: $FBSWEEP_WINE_NOTE"
exes=("$@")
if [ ${#exes[@]} -eq 0 ]; then
  cmake --preset "$FBSWEEP_WINDOWS_PRESET" >/dev/null &&
    cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j2 --target fbsweep || exit 1
  exes=("$FBSWEEP_WINDOWS_BUILD/fbsweep.exe")
fi
rounds="${ROUNDS:-3}" folders="${FOLDERS:-1000}" files="${FILES:-10000}"
wine_prefix_new "$root/build/wine-bench"
trap wine_prefix_stop EXIT
drive="$WINEPREFIX/drive_c"
# Retired on 1 January 2020: long due for the purge whatever today is.
name="Firebird_25_OLD010120_093000"
target="$drive/Program Files/Firebird/$name"

# make_tree DIR: FOLDERS folders (a tenth of them at the top, the rest one
# level down) holding FILES files between them, of sizes that vary; one
# file in a hundred is a database by its name.
make_tree() {
  python3 - "$1" "$folders" "$files" <<'EOF'
import os, sys
top, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tops = max(1, folders // 10)
dirs = []
for t in range(tops):
    dirs.append(os.path.join(top, f"d{t:03}"))
for i in range(folders - tops):
    dirs.append(os.path.join(dirs[i % tops], f"s{i:04}"))
for d in dirs:
    os.makedirs(d, exist_ok=True)
for i in range(files):
    ext = "FDB" if i % 100 == 0 else ("dll", "txt", "conf", "msg")[i % 4]
    with open(os.path.join(dirs[i % len(dirs)], f"f{i:05}.{ext}"), "wb") as f:
        f.write(b"x" * (100 + (i * 37) % 5000))
EOF
}

# timed LABEL EXPECTED COMMAND...: seconds the command took; its exit code
# must be EXPECTED.
timed() {
  local label="$1" expected="$2"
  shift 2
  local start end code
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 </dev/null
  code=$?
  end=$(date +%s.%N)
  [ "$code" -eq "$expected" ] || echo "  $label: exit code $code, not $expected" >&2
  python3 -c "print(f'{$end - $start:.2f}')"
}

results="$(mktemp)"
for ((round = 1; round <= rounds; round++)); do
  for ((e = 0; e < ${#exes[@]}; e++)); do
    exe="${exes[$e]}"
    rm -rf "$drive/Program Files/Firebird"
    make_tree "$target"
    preview=$(timed preview 3 "$WINE" "$exe" --plan)
    run=$(timed run 0 "$WINE" "$exe")
    [ -d "$target" ] && echo "  round $round: the run left $target" >&2
    rm -rf "$drive/rdtree"
    make_tree "$drive/rdtree"
    rd=$(timed rd 0 "$WINE" cmd /c rd /s /q 'C:\rdtree')
    echo "round $round, exe $((e + 1)): preview $preview s, run $run s, rd $rd s"
    echo "$e $preview $run $rd" >>"$results"
  done
done
python3 - "$results" "${exes[@]}" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for e, exe in enumerate(sys.argv[2:]):
    mine = [r for r in rows if int(r[0]) == e]
    preview, run, rd = (statistics.median(float(r[i]) for r in mine) for i in (1, 2, 3))
    print(f"{exe}: medians of {len(mine)} rounds: preview {preview:.2f} s, run {run:.2f} s, rd {rd:.2f} s; "
          f"preview/run {preview / run:.2f}, run/rd {run / rd:.2f}")
EOF
rm -f "$results"
