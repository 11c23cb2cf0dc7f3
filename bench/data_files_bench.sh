#!/usr/bin/env bash
# Times the search for databases (header reads included) on a folder of
# 10,000 files against a plain listing of it, under Wine. Not part of
# scripts/test.sh: it measures, never judges.
#
# Seen on the 2-core build machine with nothing else running, the 64-bit
# Windows build under Wine (that kernel cannot start 32-bit programs):
#   10,000 files (140 data, 2,600 opened for their header): the search
#   4.30 s, the listing alone 65 ms (medians of 5 rounds). About 1.6 ms per
#   header read, nearly all of it Wine's: each read is seven calls (open,
#   facts, keep the access time, read, facts, put the time back, close),
#   every one a round trip to Wine's server. Windows itself was not measured
#   here. An earlier run at load 18 took 10.9 s.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/wine-env.sh
echo "data files bench: $FBSWEEP_WINE_NOTE"
cmake --preset "$FBSWEEP_WINDOWS_PRESET" >/dev/null &&
  cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j2 --target data_files_bench || exit 1
wine_prefix_new "$root/build/wine-bench"
trap wine_prefix_stop EXIT
"$WINE" "$FBSWEEP_WINDOWS_BUILD/bench/win32/data_files_bench.exe" "${ROUNDS:-5}" </dev/null
