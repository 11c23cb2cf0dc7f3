#!/usr/bin/env bash
# Times DeleteDirectory against "cmd /c rd /s /q" on identical trees under
# the same Wine, and prints the peak memory of deleting a 100,000-file tree.
# Not part of scripts/test.sh: it takes minutes and measures, never judges.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/wine-env.sh
echo "deletion bench: $FBSWEEP_WINE_NOTE"
cmake --preset "$FBSWEEP_WINDOWS_PRESET" >/dev/null &&
  cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j2 --target deletion_bench || exit 1
exe="$FBSWEEP_WINDOWS_BUILD/bench/win32/deletion_bench.exe"
wine_prefix_new "$root/build/wine-bench"
trap wine_prefix_stop EXIT
"$WINE" "$exe" compare "${ROUNDS:-4}" </dev/null
"$WINE" "$exe" memory "${FILES:-100000}" </dev/null
