#!/usr/bin/env bash
# The release command makes the same zip twice from one commit, byte for
# byte (in two throwaway folders, the second at another time zone and
# locale); what it holds passes its own checksums, and its bill of
# materials is valid CycloneDX 1.6 that lists each exe's linked parts with
# the versions the build machine's packages give. It makes snapshots, which
# any tree may give, named for the version the exes say; a release proper is
# refused for a tree with uncommitted changes and for a commit that is not
# one (checked in a clone of the commit, before anything is built).
# Usage: check_release.sh
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/fbsweep-release.XXXXXX")" || exit 1
trap 'rm -rf "$tmp"' EXIT

# A release proper: refused before anything is built.
git clone -q --no-checkout "$root" "$tmp/clone" && git -C "$tmp/clone" checkout -q --detach "$(git rev-parse HEAD)" ||
  { echo "check_release: cannot clone the commit"; exit 1; }
cp "$root/scripts/release.sh" "$tmp/clone/scripts/release.sh"  # the script as it stands here
touch "$tmp/clone/uncommitted.txt"
if (cd "$tmp/clone" && bash scripts/release.sh "$tmp/refused") >"$tmp/refused.log" 2>&1 ||
    ! grep -q "work tree differs from commit" "$tmp/refused.log"; then
  cat "$tmp/refused.log"; echo "check_release: a release of a tree with uncommitted changes was not refused"; exit 1
fi
rm "$tmp/clone/uncommitted.txt"
git -C "$tmp/clone" update-index -q --refresh
if ! git -C "$tmp/clone" diff --quiet; then
  (cd "$tmp/clone" && git -c user.name=check -c user.email=check@invalid commit -qam "the script as it stands")
fi
if (cd "$tmp/clone" && bash scripts/release.sh "$tmp/refused") >"$tmp/refused.log" 2>&1 ||
    ! grep -q "is no release" "$tmp/refused.log"; then
  cat "$tmp/refused.log"; echo "check_release: a release of a commit releases.txt does not record was not refused"; exit 1
fi
rm -rf "$tmp/clone"

bash scripts/release.sh --snapshot "$tmp/one" >"$tmp/one.log" 2>&1 ||
  { cat "$tmp/one.log"; echo "check_release: failed"; exit 1; }
sleep 1  # another second on the clock: a time stamp taken from it would differ
TZ=Pacific/Kiritimati LC_ALL=de_DE.UTF-8 bash scripts/release.sh --snapshot "$tmp/two" >"$tmp/two.log" 2>&1 ||
  { cat "$tmp/two.log"; echo "check_release: the second release failed"; exit 1; }

# Named for what its exes say (the build's own header holds it), as a snapshot.
text="$(sed -n 's/^#define FBSWEEP_VERSION_TEXT "\(.*\)"$/\1/p' build/windows/generated/fbsweep_version.h)"
version="$text-snapshot"
zip="fbsweep-$version.zip"
for d in one two; do
  [ -f "$tmp/$d/$zip" ] || { ls "$tmp/$d"; echo "check_release: no $zip in $d"; exit 1; }
done
strings -el "$tmp/one/fbsweep-$version/fbsweep.exe" | grep -qxF "$text" ||
  { echo "check_release: the exe's version resource does not say $text"; exit 1; }
(cd "$tmp/one" && sha256sum --quiet -c "fbsweep-$version.SHA256SUMS") ||
  { echo "check_release: the checksums beside the zip"; exit 1; }
echo "  $(sha256sum "$tmp/one/$zip" | cut -d' ' -f1)  $zip"
echo "  $(sha256sum "$tmp/two/$zip" | cut -d' ' -f1)  $zip (made again)"
cmp -s "$tmp/one/$zip" "$tmp/two/$zip" || { echo "check_release: the two zips differ"; exit 1; }

mkdir "$tmp/unpacked"
/usr/bin/python3 -m zipfile -e "$tmp/one/$zip" "$tmp/unpacked" || exit 1
(cd "$tmp/unpacked/fbsweep-$version" && sha256sum --quiet -c SHA256SUMS) || { echo "check_release: checksums"; exit 1; }
/usr/bin/python3 - "$tmp/unpacked/fbsweep-$version" "$root" <<'PY' || exit 1
import hashlib, json, subprocess, sys
from pathlib import Path
import jsonschema

release, root = Path(sys.argv[1]), Path(sys.argv[2])
names = {p.relative_to(release).as_posix() for p in release.rglob("*") if p.is_file()}
expected = {"fbsweep.exe", "fbsweep-fleet.exe", "README.md", "CHANGELOG.md", "SHA256SUMS", "fbsweep.cdx.json",
            "deploy/app/install.cmd", "deploy/ansible/fbsweep.yml", "docs/deploying.md",
            "notices/gcc-mingw-w64-base.copyright", "notices/mingw-w64-i686-dev.copyright"}
missing = expected - names
assert not missing, f"the release lacks {sorted(missing)}"
assert not any(n.lower().startswith(("license", "licence", "copying")) for n in names), "a licence file of our own"

bom = json.loads((release / "fbsweep.cdx.json").read_text())
schemas = root / "tools/node_modules/@cyclonedx/cyclonedx-library/res/schema"
store = {}
for name, uri in (("spdx.SNAPSHOT.schema.json", "http://cyclonedx.org/schema/spdx.schema.json"),
                  ("jsf-0.82.SNAPSHOT.schema.json", "http://cyclonedx.org/schema/jsf-0.82.schema.json")):
    doc = json.loads((schemas / name).read_text())
    store[uri] = store[name.replace(".SNAPSHOT", "")] = doc
schema = json.loads((schemas / "bom-1.6.SNAPSHOT.schema.json").read_text())
resolver = jsonschema.RefResolver.from_schema(schema, store=store)
jsonschema.Draft7Validator(schema, resolver=resolver).validate(bom)

commit = subprocess.run(["git", "-C", str(root), "rev-parse", "HEAD"], capture_output=True, text=True).stdout.strip()
assert commit in bom["metadata"]["component"]["description"], "the bill of materials does not name the commit"
components = {c["bom-ref"]: c for c in bom["components"]}
links = {d["ref"]: set(d.get("dependsOn", [])) for d in bom["dependencies"]}
runtime = {"libgcc", "libstdc++", "winpthreads", "mingw-w64-crt"}
assert links["fbsweep.exe"] == runtime, links["fbsweep.exe"]
assert links["fbsweep-fleet.exe"] == runtime, links["fbsweep-fleet.exe"]
for exe in ("fbsweep.exe", "fbsweep-fleet.exe"):
    digest = hashlib.sha256((release / exe).read_bytes()).hexdigest()
    assert [h["content"] for h in components[exe]["hashes"]] == [digest], exe
for ref, package in (("libstdc++", "g++-mingw-w64-i686-posix"), ("winpthreads", "mingw-w64-i686-dev")):
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                             text=True).stdout
    assert components[ref]["version"] == version, (ref, components[ref]["version"], version)
print(f"check_release: {len(names)} files; bill of materials valid, {len(components)} components")
PY
echo "check_release: byte-identical"
