#!/usr/bin/env bash
# Runs every test tier: native unit tests (with AddressSanitizer and UBSan),
# the product build and its import check, the Windows tests under Wine, and
# the end-to-end runs of fbsweep.exe. Installs what it needs first.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh || exit 1
source scripts/wine-env.sh

passed=0 failed=0
step() {  # step NAME COMMAND...
  local name="$1"; shift
  echo "==> $name"
  if "$@"; then
    passed=$((passed + 1)); echo "<== $name: ok"
  else
    failed=$((failed + 1)); echo "<== $name: FAILED"
  fi
}

jobs=$(nproc)
unit_tests() {
  cmake --preset host-asan >/dev/null &&
    cmake --build --preset host-asan -j "$jobs" &&
    ctest --preset host-asan
}
# The beeper's sound thread meets the caller's thread: the native tests again
# under ThreadSanitizer.
thread_tests() {
  cmake --preset host-tsan >/dev/null &&
    cmake --build --preset host-tsan -j "$jobs" &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset host-tsan
}
# Readers of outside input, fed arbitrary bytes for a bounded time each.
fuzz_targets() {
  cmake --preset fuzz >/dev/null &&
    cmake --build --preset fuzz -j "$jobs" --target fuzz_song_reader fuzz_stamp_reader fuzz_json_writer || return 1
  local t rc=0 out="$root/build/fuzz"
  for t in song_reader stamp_reader json_writer; do
    local dict=()
    [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
    mkdir -p "$out/corpus/$t"
    if "$out/tests/fuzz/fuzz_$t" -max_total_time="${FBSWEEP_FUZZ_SECONDS:-30}" -artifact_prefix="$out/" \
        "${dict[@]}" "$out/corpus/$t" "tests/fuzz/seeds/$t" >"$out/$t.log" 2>&1; then
      echo "fuzz_$t: $(grep -E '^Done [0-9]+ runs' "$out/$t.log")"
    else
      cat "$out/$t.log"; echo "fuzz_$t: FAILED (inputs kept in $out/)"; rc=1
    fi
  done
  return $rc
}
product() {
  cmake --preset windows >/dev/null &&
    cmake --build --preset windows -j "$jobs" --target fbsweep &&
    bash tests/e2e/check_product.sh build/windows/fbsweep.exe
}
windows_tests() {
  if [ "$FBSWEEP_WINDOWS_PRESET" != windows ]; then
    cmake --preset "$FBSWEEP_WINDOWS_PRESET" >/dev/null || return 1
  fi
  cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j "$jobs" || return 1
  echo "win32 tests: $FBSWEEP_WINE_NOTE"
  wine_prefix_new "$root/build/wine-tests"
  (cd "$root/build" && "$WINE" "$FBSWEEP_WINDOWS_BUILD/tests/win32/fbsweep_win32_tests.exe" </dev/null)
  local rc=$?
  wine_prefix_stop
  return $rc
}

step "unit tests (native, ASan+UBSan)" unit_tests
step "beeper thread (native, ThreadSanitizer)" thread_tests
step "fuzz targets (libFuzzer, ASan+UBSan)" fuzz_targets
step "product build" product
step "windows tests (Wine)" windows_tests
step "end-to-end (Wine)" bash tests/e2e/run_e2e.sh

echo "fbsweep tiers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
