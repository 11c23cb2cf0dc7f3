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
[ -d "$work/honest" ] || /usr/bin/python3 bench/fleet_share.py honest "$work/honest" "${MACHINES:-100000}"
[ -d "$work/hostile" ] || /usr/bin/python3 bench/fleet_share.py hostile "$work/hostile" "${FILES:-100}" 16
for share in honest hostile; do
  echo "== $share, native"
  /usr/bin/time -f "%e s wall, %U s user, peak %M KiB" build/fleet-release/fbsweep-fleet "$work/$share" \
    --html "$work/$share.html" --csv "$work/$share.csv" --now 2026-12-15T12:00:00Z | cut -c1-120
  ls -l "$work/$share.html" "$work/$share.csv" | awk '{print $5, $9}'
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
