#!/usr/bin/env bash
# Makes the release an administrator takes: the folder fbsweep-VERSION and
# its zip, holding fbsweep.exe and fbsweep-fleet.exe (32-bit Windows), the
# deployment recipes (deploy/), the README, the changelog and the manual
# (docs/), the notices of what is linked into the exes (notices/), a
# CycloneDX bill of materials (fbsweep.cdx.json) and SHA256SUMS.
# Built twice from one commit, the zip is the same byte for byte: the exes
# are reproducible, and every time stamp, name and order in the zip and in
# the bill of materials comes from the commit, never from the clock.
# Beside the zip, NAME.SHA256SUMS lists the zip's checksum and those of the
# files it holds, to publish with it.
#
# A release is built only from a clean tree whose commit releases.txt
# records (its exes say 1.1.0.0): fbsweep-1.1.0.zip. A snapshot (--snapshot)
# is built from any commit, uncommitted changes included, and is named for
# what its exes say, as a snapshot: fbsweep-1.1.0.23-g1a2b3c4-snapshot.zip.
# Usage: bash scripts/release.sh [--snapshot] [OUT]   (default: build/release)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
snapshot=0
if [ "${1:-}" = --snapshot ]; then snapshot=1; shift; fi
out="$(mkdir -p "${1:-build/release}" && cd "${1:-build/release}" && pwd)"
export LC_ALL=C.UTF-8

commit="$(git rev-parse HEAD)"
epoch="$(git log -1 --format=%ct HEAD)"
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  if [ "$snapshot" = 0 ]; then
    echo "release: the work tree differs from commit $commit; commit it, or make a snapshot (--snapshot)" >&2
    git status --short >&2
    exit 1
  fi
  echo "release: the work tree differs from commit $commit; the snapshot holds the work tree as it is" >&2
fi

# The version from git, whatever an earlier configure was given.
cmake --preset windows -DFBSWEEP_VERSION_TEXT= -DFBSWEEP_BUILD_DAY= >/dev/null
text="$(sed -n 's/^#define FBSWEEP_VERSION_TEXT "\(.*\)"$/\1/p' build/windows/generated/fbsweep_version.h)"
[ -n "$text" ] || { echo "release: the build has no version" >&2; exit 1; }
if [ "$snapshot" = 1 ]; then
  name="fbsweep-$text-snapshot"
else
  version="${text%.0}"
  if ! [[ "$text" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.0$ ]]; then
    echo "release: commit $commit is no release ($text); record it in releases.txt, or make a snapshot (--snapshot)" >&2
    exit 1
  fi
  grep -q "^## \[$version\]" CHANGELOG.md || { echo "release: CHANGELOG.md has no entry for $version" >&2; exit 1; }
  name="fbsweep-$version"
fi
cmake --build --preset windows -j "${FBSWEEP_JOBS:-2}" --target fbsweep fbsweep-fleet >/dev/null

stage="$out/$name"
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage/notices"
cp build/windows/fbsweep.exe build/windows/fbsweep-fleet.exe "$stage/"
# The tracked files of these folders as they stand in the work tree, and
# nothing ignored.
git ls-files -z --cached --others --exclude-standard -- README.md CHANGELOG.md docs deploy |
  while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -C "$stage" -xf -

# What the exes link, each from the Debian package that holds it (the notices
# it asks to ship are that package's copyright file):
#   name|description|package|SPDX licence
parts=(
  "libgcc|GCC's runtime support library|gcc-mingw-w64-i686-posix|GPL-3.0-or-later WITH GCC-exception-3.1"
  "libstdc++|GCC's C++ standard library|g++-mingw-w64-i686-posix|GPL-3.0-or-later WITH GCC-exception-3.1"
  "winpthreads|mingw-w64's POSIX threads for Windows, under std::thread|mingw-w64-i686-dev|MIT AND BSD-3-Clause"
  "mingw-w64-crt|mingw-w64's C runtime start-up code and import libraries|mingw-w64-i686-dev|ZPL-2.1"
)
tool_links='"libgcc","libstdc++","winpthreads","mingw-w64-crt"'
parts_json=""
for entry in "${parts[@]}"; do
  IFS='|' read -r part description package licence <<<"$entry"
  pkg_version="$(dpkg-query -W -f='${Version}' "$package")"
  arch="$(dpkg-query -W -f='${Architecture}' "$package")"
  parts_json+="${parts_json:+,}{\"name\":\"$part\",\"description\":\"$description\",\"package\":\"$package\","
  parts_json+="\"packageVersion\":\"$pkg_version\",\"arch\":\"$arch\",\"licence\":\"$licence\"}"
  cp "/usr/share/doc/$package/copyright" "$stage/notices/$package.copyright"
done
# libgcc's package holds no copyright file of its own: the GCC runtime
# library exception is in the shared base package's.
rm -f "$stage/notices/gcc-mingw-w64-i686-posix.copyright" "$stage/notices/g++-mingw-w64-i686-posix.copyright"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/notices/gcc-mingw-w64-base.copyright"
cat >"$stage/notices/README.txt" <<'NOTE'
What the two exes contain of other projects' work, linked statically, and
where its notices are (each file is the copyright file of the Debian package
the part was built from; fbsweep.cdx.json names the exact versions):

- GCC's runtime library (libgcc) and C++ library (libstdc++), in both exes:
  GPL 3 with the GCC Runtime Library Exception, which allows shipping them
  inside a program under any terms: gcc-mingw-w64-base.copyright.
- winpthreads and mingw-w64's C runtime start-up code, in both exes:
  mingw-w64-i686-dev.copyright (winpthreads: MIT/expat, and the BSD notice
  of Lockless Inc. for pthread.h).
NOTE

hash() { sha256sum "$1" | cut -d' ' -f1; }
facts="$out/$name.facts.json"
cat >"$facts" <<JSON
{"version":"$text","commit":"$commit","commitTime":"$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)",
 "exes":[{"file":"fbsweep.exe","sha256":"$(hash "$stage/fbsweep.exe")","links":[$tool_links]},
         {"file":"fbsweep-fleet.exe","sha256":"$(hash "$stage/fbsweep-fleet.exe")",
          "links":[$tool_links]}],
 "parts":[$parts_json]}
JSON
node scripts/release-sbom.js "$facts" "$stage/fbsweep.cdx.json"
rm -f "$facts"

(cd "$stage" && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort | xargs -d '\n' sha256sum >SHA256SUMS)

# The zip: entries in name order under the folder's name, each with the
# commit's time and the same attributes, whatever the files say.
/usr/bin/python3 - "$out" "$name" "$epoch" <<'PY'
import os, sys, time, zipfile
out, name, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip's times start in 1980
stage = os.path.join(out, name)
files = sorted(os.path.relpath(os.path.join(d, f), stage).replace(os.sep, "/")
               for d, _, fs in os.walk(stage) for f in fs)
with zipfile.ZipFile(os.path.join(out, name + ".zip"), "w") as z:
    for rel in files:
        info = zipfile.ZipInfo(f"{name}/{rel}", date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0  # MS-DOS attributes, as Windows' own zips
        info.external_attr = 0
        with open(os.path.join(stage, rel), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
PY
# The checksums to publish beside the zip: a copy inside it proves nothing
# about a zip someone changed. `sha256sum -c NAME.SHA256SUMS` in the folder
# of the zip checks it, and the files once it is unpacked there.
(cd "$out" && { sha256sum "$name.zip"; sed "s|  |  $name/|" "$name/SHA256SUMS"; } >"$name.SHA256SUMS")
echo "release: $out/$name.zip ($(hash "$out/$name.zip")), checksums in $out/$name.SHA256SUMS"
