#!/usr/bin/env bash
# The product build is reproducible: the same sources, built again in another
# folder (at another time, with another time zone and locale), give a
# byte-identical fbsweep.exe. Only the fbsweep target is rebuilt.
# Usage: check_reproducible.sh [EXE]   (default: build/windows/fbsweep.exe)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exe="${1:-$root/build/windows/fbsweep.exe}"
[ -f "$exe" ] || { echo "check_reproducible: no $exe (build the windows preset first)"; exit 1; }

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
      cmake --preset windows &&
      cmake --build --preset windows -j "$(nproc)" --target fbsweep) >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log"
  echo "check_reproducible: the second build failed"
  exit 1
fi
other="$src/build/windows/fbsweep.exe"
echo "check_reproducible: second build in another folder took $((SECONDS - start)) s"
echo "  $(sha256sum "$exe" | cut -d' ' -f1)  $exe"
echo "  $(sha256sum "$other" | cut -d' ' -f1)  (rebuilt in another folder)"
if cmp -s "$exe" "$other"; then
  echo "check_reproducible: byte-identical"
else
  echo "check_reproducible: the two builds differ in $(cmp -l "$exe" "$other" | wc -l) bytes; first ones (offset, octal values):"
  cmp -l "$exe" "$other" | head -10
  exit 1
fi
