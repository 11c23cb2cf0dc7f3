#!/usr/bin/env bash
# Builds the Windows timing programs and runs them under Wine in a
# throwaway prefix: bash bench/win32/run.sh [REPEATS] [EXTRA]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/wine-env.sh"
cmake --preset "$FBSWEEP_WINDOWS_PRESET" >/dev/null &&
  cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j2 --target kill_sweep_timing || exit 1
echo "timing: $FBSWEEP_WINE_NOTE"
wine_prefix_new "$root/build/wine-bench"
"$WINE" "$FBSWEEP_WINDOWS_BUILD/bench/win32/kill_sweep_timing.exe" "$@" </dev/null
rc=$?
wine_prefix_stop
exit $rc
