#!/usr/bin/env bash
# fbsweep-fleet on shares the size of a real fleet and on a hostile one:
# 100,000 reports (bench/fleet_share.py honest), and a hundred 16 MB files
# built to cost a parser the most (fleet_share.py hostile). Prints the time,
# the page's and the CSV's size and the peak memory of the native build
# (/usr/bin/time) and of the Windows build under Wine (its peak working
# set, read back by bench/win32/fleet_memory.exe). Not part of
# scripts/test.sh: it measures, never judges.
#
# Seen with the builds before the summary had a JSON reader of its own, on
# the 2-core build machine while other builds and test runs shared it (so
# wall times are high and vary), with the Windows preset `windows64` because
# that kernel cannot start 32-bit programs:
#   100,000 reports, native Release: 2.4 s of CPU (11 s wall, the disk cold),
#     peak 176 MiB; page 4.05 MB, CSV 14.0 MB.
#   100,000 reports, Windows x64 build under Wine: peak working set 209 MiB;
#     584 s wall (Wine makes each open, owner and read of a file a round trip
#     to its server, and a second such run shared the cores); page 4.25 MB
#     (every row notes the prefix user as the file's owner), CSV 17.1 MB.
#   100 hostile 16 MB files, native Release: 1.1 s of CPU, peak 21 MiB (one
#     file's bytes and the program itself).
#   100 hostile 16 MB files, Windows x64 build under Wine: peak working set
#     32.2 MiB, 45 s wall.
# The 32-bit build (preset `windows`), on a 2-core machine whose kernel starts
# 32-bit programs, with nothing else running:
#   100,000 reports: peak working set 169.3 MiB, 105 s wall; page 4.25 MB,
#     CSV 17.1 MB.
#   100 hostile 16 MB files: peak working set 31.4 MiB, 2.3 s wall.
# Before the summary read one file at a time, one such file took 577 MB and a
# hundred exhausted the 32-bit build.
#
# Beside the native build, bench/fleet_reference.py runs on the honest share:
# the least a summary can do in plain Python (read every report, keep the
# newest per machine, write a CSV), the yardstick for CPU time and memory.
# bench/side_by_side.py runs the two in turn, round after round, and takes
# medians: the machine's speed changes under both alike, so their ratio
# holds where single times do not (the reference's own median moved from
# 3.1 s to 4.0 s between sets of rounds on the same quiet machine). CPU time
# is user + system; peak is the largest resident set.
#
# Release build, 2-core machine with nothing else running, medians of 7
# rounds in turn:
#                                     CPU      user    sys     peak
#   fleet_reference.py (Python 3.11): 3.13 s   1.84 s  1.27 s  56.0 MiB
#   fbsweep-fleet:                    1.46 s   0.69 s  0.75 s  51.0 MiB   0.47x
#   (other sets of rounds, some of slightly earlier builds of this change:
#    0.40x to 0.51x, the highest while the machine slowed; memory 51 MiB
#    against 56 MiB every time)
# With a list of the 100,000 machines the share's reports come from
# (`--expected`, fleet_share.py expected: a ConfigMgr-style CSV of 2.3 MB),
# against the build before the page knew versions, restarts, holds and
# expected machines; Release, the 2-core machine shared with other builds
# (load 5 to 15), medians of 7 rounds in turn:
#                                     CPU      user    sys     peak
#   before:                           1.34 s   0.69 s  0.62 s  51.1 MiB
#   now, without --expected:          1.35 s   0.68 s  0.65 s  53.5 MiB   1.01x
#   now, --expected (100,000 names):  1.40 s   0.74 s  0.66 s  54.0 MiB   1.05x
#   (an earlier set, before the list was read a line at a time and the
#    run report beside a preview was boxed: 1.14x CPU, 56.6 MiB)
# The list costs about 0.05 s and half a MiB at the peak: it is matched
# and given back before the page is made. The page and the CSV without
# --expected are the bytes they were, but for the page's one note on
# deletions, which now says they come from the machine's latest run.
# The same honest share and build before this summary had its own JSON
# reader and kept one block of text per machine, measured then one run at a
# time on a loaded machine: 3.6 s to 4.5 s against the reference's 4.5 s to
# 4.9 s (0.8x to 1.0x), 123 MiB against 57 MiB. What changed: the reports
# are read through one flat list of views into their text, used again for
# every report, instead of a tree of objects each; each machine keeps its
# texts in one block until the page is written, found through a small hash
# index; the rows are sorted where they were gathered; the CSV's room is
# asked once; each file is opened by name in the folder already open.
# What is left is mostly the system's: opening, reading and closing 100,000
# files (four calls each, the least that checks each is a plain file) is
# about half of the program's CPU time, as it is of the reference's system
# time.
#
# The Windows x64 build under Wine, with this change, the machine otherwise
# quiet: 100,000 reports, peak working set 75.6 MiB (209 MiB before), 131 s
# wall; page 3.23 MB, CSV 17.1 MB. With the 3,000 retired folders: 77.3 MiB,
# page 4.20 MB (every row there notes the prefix's user as the file's owner,
# which a machine writing its own report is not shown).
#
# 100 hostile 16 MB files, native Release, with this change: 0.48 s of CPU
# (1.1 s before: nesting and the value bound are now met while reading, not
# after a walk over all the bytes), peak 23 MiB.
#
# Page sizes (the CSVs are byte for byte what they were): the honest share
# 3.04 MB (4.05 MB before databases were listed, 3.84 MB before this
# change); with SHARE_RETIRED=3000, 3,000 retired folders of three databases
# each, 4.00 MB (5.50 MB before this change), databases CSV 1.9 MB. The
# tables leave out the end tags HTML infers and the files of one folder
# share its machine's and folder's cells.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/wine-env.sh
work="$root/build/fleet-bench"
mkdir -p "$work"
cmake -S . -B build/fleet-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build build/fleet-release -j2 --target fbsweep-fleet >/dev/null || exit 1
cmake --preset "$FBSWEEP_WINDOWS_PRESET" >/dev/null &&
  cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j2 --target fleet_memory >/dev/null || exit 1
[ -d "$work/honest" ] ||
  /usr/bin/python3 bench/fleet_share.py honest "$work/honest" "${MACHINES:-100000}" "${SHARE_RETIRED:-0}"
[ -f "$work/expected.csv" ] || /usr/bin/python3 bench/fleet_share.py expected "$work/expected.csv" "${MACHINES:-100000}"
[ -d "$work/hostile" ] || /usr/bin/python3 bench/fleet_share.py hostile "$work/hostile" "${FILES:-100}" 16
for share in honest hostile; do
  echo "== $share, native"
  /usr/bin/time -f "%e s wall, %U s user, %S s sys, peak %M KiB" build/fleet-release/fbsweep-fleet "$work/$share" \
    --html "$work/$share.html" --csv "$work/$share.csv" --databases-csv "$work/$share-db.csv" --now 2026-12-15T12:00:00Z | cut -c1-120
  ls -l "$work/$share.html" "$work/$share.csv" | awk '{print $5, $9}'
  if [ "$share" = honest ]; then
    echo "== $share, bench/fleet_reference.py and the release build, ${ROUNDS:-5} rounds in turn (medians)"
    /usr/bin/python3 bench/side_by_side.py "${ROUNDS:-5}" \
      "fleet_reference.py=/usr/bin/python3 bench/fleet_reference.py $work/$share $work/$share-reference.csv" \
      "fbsweep-fleet=build/fleet-release/fbsweep-fleet $work/$share --html $work/$share.html --csv $work/$share.csv \
--databases-csv $work/$share-db.csv --now 2026-12-15T12:00:00Z" \
      "--expected=build/fleet-release/fbsweep-fleet $work/$share --html $work/$share-e.html --csv $work/$share-e.csv \
--databases-csv $work/$share-db.csv --now 2026-12-15T12:00:00Z --expected $work/expected.csv"
  fi
done
wine_prefix_new "$work/prefix"
trap wine_prefix_stop EXIT
for share in honest hostile; do
  echo "== $share, Windows build under Wine ($FBSWEEP_WINE_NOTE)"
  start=$(date +%s.%N)
  "$WINE" "$FBSWEEP_WINDOWS_BUILD/bench/win32/fleet_memory.exe" "Z:$work/$share" --html "Z:$work/$share-w.html" \
    --csv "Z:$work/$share-w.csv" --now 2026-12-15T12:00:00Z </dev/null | cut -c1-120
  echo "$(echo "$(date +%s.%N) - $start" | bc) s wall"
done
