#!/usr/bin/env bash
# The product build is reproducible: the same sources, built again in another
# folder (at another time, with another time zone and locale), give a
# byte-identical fbsweep.exe and fbsweep-fleet.exe. Only those two targets
# are rebuilt. The copy has no git, so it is given the version and day the
# first build took from git: a build says which commit it is, and both say
# the same.
# Usage: check_reproducible.sh [EXE]   (default: build/windows/fbsweep.exe;
# fbsweep-fleet.exe is taken from beside it)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="${1:-$root/build/windows/fbsweep.exe}"
fleet="$(dirname "$exe")/fbsweep-fleet.exe"
for f in "$exe" "$fleet"; do
  [ -f "$f" ] || { echo "check_reproducible: no $f (build the windows preset first)"; exit 1; }
done

header="$(dirname "$exe")/generated/fbsweep_version.h"
version="$(sed -n 's/^#define FBSWEEP_VERSION_TEXT "\(.*\)"$/\1/p' "$header" 2>/dev/null)"
day="$(sed -n 's/^#define FBSWEEP_BUILD_DAY \([0-9]*\)$/\1/p' "$header" 2>/dev/null)"
[ -n "$version" ] && [ -n "$day" ] || { echo "check_reproducible: no version in $header"; exit 1; }

tmp="$(mktemp -d "${TMPDIR:-/tmp}/fbsweep-rebuild.XXXXXX")" || exit 1
trap 'rm -rf "$tmp"' EXIT
src="$tmp/elsewhere/src"
mkdir -p "$src"

# The sources as they stand in the work tree (uncommitted changes included),
# without anything ignored such as build/.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$root/$f" ] && printf '%s\0' "$f"; done |
    tar -C "$root" --null -T - -cf - | tar -C "$src" -xf - || exit 1
else
  tar -C "$root" --exclude=./build --exclude=./.git --exclude=./tools/node_modules -cf - . |
    tar -C "$src" -xf - || exit 1
fi

start=$SECONDS
if ! (cd "$src" && export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 &&
      cmake --preset windows -DFBSWEEP_VERSION_TEXT="$version" -DFBSWEEP_BUILD_DAY="$day" &&
      cmake --build --preset windows -j "$(nproc)" --target fbsweep fbsweep-fleet) >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log"
  echo "check_reproducible: the second build failed"
  exit 1
fi
echo "check_reproducible: second build in another folder took $((SECONDS - start)) s; both say $version ($day)"
rc=0
for f in "$exe" "$fleet"; do
  other="$src/build/windows/$(basename "$f")"
  echo "  $(sha256sum "$f" | cut -d' ' -f1)  $f"
  echo "  $(sha256sum "$other" | cut -d' ' -f1)  (rebuilt in another folder)"
  if cmp -s "$f" "$other"; then
    echo "check_reproducible: $(basename "$f") byte-identical"
  else
    echo "check_reproducible: the two builds of $(basename "$f") differ in $(cmp -l "$f" "$other" | wc -l) bytes;" \
      "first ones (offset, octal values):"
    cmp -l "$f" "$other" | head -10
    rc=1
  fi
done
exit $rc
