#!/usr/bin/env bash
# fbsweep-fleet on shares the size of a real fleet and on a hostile one:
# 100,000 reports (bench/fleet_share.py honest), and a hundred 16 MB files
# built to cost a parser the most (fleet_share.py hostile). Prints the time,
# the page's and the CSV's size and the peak memory of the native build
# (/usr/bin/time) and of the Windows build under Wine (its peak working
# set, read back by bench/win32/fleet_memory.exe). Not part of
# scripts/test.sh: it measures, never judges.
#
# Seen on the 2-core build machine while other builds and test runs shared
# it (so wall times are high and vary), with the Windows preset `windows64`
# because that kernel cannot start 32-bit programs:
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
# One run each, release build, on the 2-core machine shared with five other
# builds (CPU time is user + sys; the two vary by a quarter from run to run
# under that load):
#                                        CPU      user    sys     peak
#   before (second parse for bounds):    4.32 s   2.76 s  1.56 s  187 MB
#   fbsweep-fleet now:                   3.62 s   2.39 s  1.23 s  123 MB
#   fbsweep-fleet now, a later run:      4.52 s   2.90 s  1.62 s  123 MB
#   fleet_reference.py (Python 3.11):    4.89 s   3.07 s  1.82 s   57 MB
#   (an earlier run of it:               4.50 s   2.84 s  1.65 s   57 MB)
# The aim is half the reference's CPU and no more than its memory: not yet
# met. Profiled with perf: a third of the time is the kernel opening and
# reading 100,000 files (the same for both), the rest the JSON tree each
# report is parsed into and the allocations of the rows; the memory is each
# machine's report (352 bytes of lists and texts before their contents) and
# the CSV (14 MB) held whole while it is written.
# With SHARE_RETIRED=3000 the honest share also holds 3,000 retired folders
# of three databases each: page 5.50 MB (3.84 MB without them), databases
# CSV 2.0 MB.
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
--databases-csv $work/$share-db.csv --now 2026-12-15T12:00:00Z"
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
