#!/usr/bin/env bash
# Times the search for databases (header reads included) on a folder of
# 10,000 files against a plain listing of it, under Wine. Not part of
# scripts/test.sh: it measures, never judges.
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
