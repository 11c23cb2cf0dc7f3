#!/usr/bin/env bash
# Runs every test tier: native unit tests (with AddressSanitizer and UBSan),
# the product build, its import check and a second build of it in another
# folder that must give the same bytes, the release made twice, the Windows
# tests under Wine, the signing recipe on the exe, the end-to-end runs of
# fbsweep.exe (the deployment recipes' batch files among them), the Ansible
# recipe, and the links of README.md and docs/.
# Installs what it needs first.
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
    cmake --build --preset fuzz -j "$jobs" --target fuzz_song_reader fuzz_stamp_reader fuzz_json_writer fuzz_fleet_reader || return 1
  local t rc=0 out="$root/build/fuzz"
  for t in song_reader stamp_reader json_writer fleet_reader; do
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
    cmake --build --preset windows -j "$jobs" --target fbsweep fbsweep-fleet &&
    bash tests/e2e/check_product.sh build/windows/fbsweep.exe
}
# Bounds on the Wine tiers, far above their normal time (minutes): a hang
# fails by name instead of stalling everything after it.
windows_tests_limit=900
e2e_limit=2400

# windows_test_pass NAME LC_ALL: the Windows test program once, in a locale.
windows_test_pass() {
  echo "-- windows tests, $1"
  (cd "$root/build" && env ${2:+LC_ALL="$2"} timeout "$windows_tests_limit" \
    "$WINE" "$FBSWEEP_WINDOWS_BUILD/tests/win32/fbsweep_win32_tests.exe" </dev/null)
  local rc=$?
  [ "$rc" != 124 ] ||
    echo "windows tests, $1: no end within ${windows_tests_limit} s; the last \"[ RUN ]\" line above names the test"
  return $rc
}
windows_tests() {
  if [ "$FBSWEEP_WINDOWS_PRESET" != windows ]; then
    cmake --preset "$FBSWEEP_WINDOWS_PRESET" >/dev/null || return 1
  fi
  cmake --build --preset "$FBSWEEP_WINDOWS_PRESET" -j "$jobs" || return 1
  echo "win32 tests: $FBSWEEP_WINE_NOTE"
  wine_prefix_new "$root/build/wine-tests"
  # Links for the tests of the tool's file writes: Unix symbolic links in the
  # prefix, which Wine follows as Windows follows a link (a Windows program
  # cannot make them under Wine 8).
  local links="$WINEPREFIX/drive_c/fbsweep-links"
  mkdir -p "$links/victim" && printf '[fonts]\r\n' >"$links/victim/target.ini" &&
    ln -s victim/target.ini "$links/file.log" && ln -s victim "$links/dir" || return 1
  local rc=0
  windows_test_pass "default locale" "" || rc=1
  # Again in Turkish, where linguistic upper-casing gives "i" a dotted
  # capital. Wine takes the user's locale from LC_ALL; the prefix's
  # settings say whether it did.
  if LC_ALL=tr_TR.UTF-8 "$WINE" reg query 'HKCU\Control Panel\International' /v LocaleName </dev/null 2>/dev/null |
    grep -q 'tr-TR'; then
    windows_test_pass "Turkish locale" tr_TR.UTF-8 || rc=1
  else
    echo "windows tests, Turkish locale: Wine did not take the tr-TR locale from LC_ALL=tr_TR.UTF-8"
    rc=1
  fi
  wine_prefix_stop
  return $rc
}
# The end-to-end tier through Debian's pytest (not a pyenv or venv python
# that may lack it); each case is bounded by pytest.ini's timeout.
end_to_end() {
  # The fleet page of 100,000 machines is made by the native program: Wine
  # takes minutes to open that many files one by one.
  { cmake --preset host >/dev/null &&
    cmake --build --preset host -j "$jobs" --target fbsweep-fleet fbsweep_fleet_memory_tests >/dev/null; } ||
    return 1
  # The summary's memory on hostile files counts every allocation, which
  # the sanitizers' own allocator would hide: it runs in this plain build.
  build/host/tests/fleet/fbsweep_fleet_memory_tests </dev/null || return 1
  PYTHONDONTWRITEBYTECODE=1 timeout "$e2e_limit" /usr/bin/python3 -m pytest tests/e2e -v </dev/null
  local rc=$?
  [ "$rc" != 124 ] || echo "end-to-end: no end within ${e2e_limit} s; the last case reported above came before the hang"
  return $rc
}

# Every C++ source as .clang-format lays it out; the list is git's, so a
# build folder is never read.
format_check() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}

# Every relative link and anchor of the README and the manual leads
# somewhere; the checker's own cases first.
doc_links() {
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/docs </dev/null &&
    /usr/bin/python3 tests/docs/check_links.py
}

# The Ansible recipe under Debian's ansible-core, against stand-ins for its
# Windows modules.
ansible_recipe() {
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/ansible </dev/null
}

step "links in README.md and docs/" doc_links
step "format (clang-format, .clang-format)" format_check
step "unit tests (native, ASan+UBSan)" unit_tests
step "beeper thread (native, ThreadSanitizer)" thread_tests
step "fuzz targets (libFuzzer, ASan+UBSan)" fuzz_targets
step "product build" product
step "product rebuilt in another folder: byte-identical" bash tests/e2e/check_reproducible.sh
step "release made twice: byte-identical zip, checksums, bill of materials" bash tests/e2e/check_release.sh
step "windows tests (Wine)" windows_tests
step "signing recipe (osslsigncode, Wine)" bash tests/e2e/check_signing.sh
step "end-to-end (Wine)" end_to_end
step "Ansible recipe (ansible-core)" ansible_recipe

echo "fbsweep tiers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
