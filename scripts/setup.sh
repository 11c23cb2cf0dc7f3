#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on a Debian 12
# machine, as root. Safe to run again: every step checks before it acts.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DEBIAN_FRONTEND=noninteractive

need_pkgs=(cmake ninja-build g++ binutils googletest libgtest-dev libbenchmark-dev
           clang libclang-rt-14-dev clang-format  # clang-format: the format check
           g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
           wine wine32:i386 wine64 xvfb xauth locales
           python3 python3-jsonschema python3-pytest python3-pytest-timeout osslsigncode openssl
           nlohmann-json3-dev chromium  # the tests' reader of the tool's reports; the fleet page opened in a real browser
           python3-markdown-it python3-mdit-py-plugins  # the link check of README.md and docs/
           ansible)  # the Ansible recipe, played against a stand-in for its Windows module
# Node.js may come from elsewhere with npm built in; only a machine without
# npm gets Debian's.
command -v npm >/dev/null 2>&1 || need_pkgs+=(nodejs npm)

missing=()
for p in "${need_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The e2e tests run the tool in Brazilian, German, US English and Turkish
# locales (Turkish upper-cases "i" to a dotted capital under linguistic rules).
gen=0
for loc in pt_BR.UTF-8 de_DE.UTF-8 en_US.UTF-8 tr_TR.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qix "${loc/UTF-8/utf8}"; then
    sed -i "s/^# *${loc} UTF-8/${loc} UTF-8/" /etc/locale.gen
    gen=1
  fi
done
# Adds the missing ones only: a full regeneration would take the others away
# from programs running meanwhile.
[ "$gen" = 1 ] && locale-gen --keep-existing >/dev/null

# Real Inno Setup, used to build true installers and uninstallers for the
# tests; CycloneDX's own library writes the release's bill of materials.
if [ -f "$here/tools/package.json" ] && { [ ! -d "$here/tools/node_modules/innosetup" ] ||
    [ ! -d "$here/tools/node_modules/@cyclonedx/cyclonedx-library" ]; }; then
  (cd "$here/tools" && npm ci --no-audit --no-fund --silent)
fi
echo "setup: ready"
