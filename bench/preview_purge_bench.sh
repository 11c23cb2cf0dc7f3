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
# Figures (32-bit build, WoW64 prefix, Wine 8, a 2-core machine shared with
# other builds, load 2.5 to 5.5, so single rounds spread by 2 to 3 times):
# three rounds, each running the build before and the build after the
# preview kept its listings, medians in seconds:
#   before: preview 24.88, run 28.09, rd 18.30; preview/run 0.89, run/rd 1.53
#   after:  preview 14.10, run 40.51, rd 13.70; preview/run 0.35, run/rd 2.96
# (single rounds: preview 53.96 / 24.88 / 18.73 s before, 39.45 / 14.10 /
# 9.24 s after). The plain run does the same work in both builds (the
# recording layer is not in it), so its spread is the machine's: over all
# six rounds its median is 34.3 s against rd's 14.8 s, 2.3 times. The run
# lists each folder of the retired tree six times (two walks for holds, one
# to remove empty folders before the files go, two to list the files, one
# to remove the folders after); the preview now lists each once.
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
