// Writes the release's bill of materials (CycloneDX 1.6 JSON) with
// CycloneDX's own library: what is linked into each exe, with the versions of
// the build machine's Debian packages it came from.
//   node scripts/release-sbom.js FACTS.json OUT.cdx.json
// FACTS (written by scripts/release.sh): version, commit, commitTime (ISO
// 8601), exes ({file, sha256, links: [part names]}), parts ({name,
// description, package, packageVersion, arch, licence}). Nothing here reads
// a clock or a random source: the same commit gives the same bytes.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const toolsRequire = createRequire(path.join(__dirname, '..', 'tools', 'package.json'));
const CDX = toolsRequire('@cyclonedx/cyclonedx-library');

const [factsPath, outPath] = process.argv.slice(2);
const facts = JSON.parse(fs.readFileSync(factsPath, 'utf8'));

// A name-based UUID (version 5 layout) from the commit: the serial number
// names this commit's release, and only it.
function uuidFromCommit(commit) {
  const hex = require('crypto').createHash('sha1').update(`fbsweep release ${commit}`).digest('hex').slice(0, 32);
  const variant = ((parseInt(hex[16], 16) & 0x3) | 0x8).toString(16);
  return [hex.slice(0, 8), hex.slice(8, 12), `5${hex.slice(13, 16)}`, `${variant}${hex.slice(17, 20)}`,
    hex.slice(20, 32)].join('-');
}

function licencesOf(expression) {
  const licences = new CDX.Models.LicenseRepository();
  licences.add(new CDX.Models.LicenseExpression(expression));
  return licences;
}

const bom = new CDX.Models.Bom();
bom.serialNumber = `urn:uuid:${uuidFromCommit(facts.commit)}`;
bom.metadata.timestamp = new Date(facts.commitTime);
bom.metadata.component = new CDX.Models.Component(CDX.Enums.ComponentType.Application, 'fbsweep', {
  bomRef: 'fbsweep-release',
  version: facts.version,
  description: `fbsweep ${facts.version}, built from commit ${facts.commit}`,
});

const parts = new Map();
for (const part of facts.parts) {
  const purl = `pkg:deb/debian/${part.package}@${encodeURIComponent(part.packageVersion)}?arch=${part.arch}`;
  const component = new CDX.Models.Component(CDX.Enums.ComponentType.Library, part.name, {
    bomRef: part.name,
    version: part.packageVersion,
    description: `${part.description} (linked statically; from the Debian package ${part.package})`,
    licenses: licencesOf(part.licence),
    purl,
  });
  parts.set(part.name, component);
  bom.components.add(component);
}
for (const exe of facts.exes) {
  const hashes = new CDX.Models.HashDictionary();
  hashes.set(CDX.Enums.HashAlgorithm['SHA-256'], exe.sha256);
  const component = new CDX.Models.Component(CDX.Enums.ComponentType.Application, exe.file, {
    bomRef: exe.file,
    version: facts.version,
    hashes,
  });
  for (const name of exe.links) {
    if (!parts.has(name)) throw new Error(`${exe.file} links an unknown part ${name}`);
    component.dependencies.add(parts.get(name).bomRef);
  }
  bom.components.add(component);
  bom.metadata.component.dependencies.add(component.bomRef);
}

const serializer = new CDX.Serialize.JsonSerializer(new CDX.Serialize.JSON.Normalize.Factory(CDX.Spec.Spec1dot6));
fs.writeFileSync(outPath, serializer.serialize(bom, { sortLists: true, space: 2 }) + '\n');
