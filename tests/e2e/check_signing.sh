#!/usr/bin/env bash
# The signing recipe of docs/building.md works on our exe: a throwaway self-signed
# code-signing certificate is made here, the exe is signed with the recipe's
# own commands (read from that page), osslsigncode verifies the signature
# against that certificate, and the signed exe runs under Wine in a fresh
# machine with nothing to do: exit code 0, no output. Nothing of the key or
# the certificate outlives the run.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"

PRODUCT="$FBSWEEP_ROOT/build/windows/fbsweep.exe"
RUNNABLE="$FBSWEEP_WINDOWS_BUILD/fbsweep.exe"
ok=1
fail() { echo "check_signing: $*"; ok=0; }

# The recipe: the page's indented block that holds "osslsigncode sign".
recipe="$(awk '
  /^    / { block = block substr($0, 5) "\n"; next }
  { if (block ~ /osslsigncode sign /) { found = block; exit } block = "" }
  END { if (found == "" && block ~ /osslsigncode sign /) found = block; printf "%s", found }
  ' "$FBSWEEP_ROOT/docs/building.md")"
[ -n "$recipe" ] || { echo "check_signing: no signing recipe in docs/building.md"; exit 1; }
for f in "$PRODUCT" "$RUNNABLE"; do
  [ -f "$f" ] || { echo "check_signing: no $f (build it first)"; exit 1; }
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/fbsweep-signing.XXXXXX")" || exit 1
trap 'rm -rf "$tmp"' EXIT
umask 077

# A throwaway code-signing certificate and its key, packed as the recipe
# expects an organisation's: signing.pfx and its password in signing.pass.
head -c 18 /dev/urandom | base64 >"$tmp/signing.pass"
if ! openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=fbsweep throwaway signer" \
      -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
      -addext "extendedKeyUsage=codeSigning" \
      -keyout "$tmp/key.pem" -out "$tmp/cert.pem" >"$tmp/openssl.log" 2>&1 ||
   ! openssl pkcs12 -export -inkey "$tmp/key.pem" -in "$tmp/cert.pem" \
      -passout "file:$tmp/signing.pass" -out "$tmp/signing.pfx" >>"$tmp/openssl.log" 2>&1; then
  cat "$tmp/openssl.log"; echo "check_signing: could not make the throwaway certificate"; exit 1
fi

# sign_verify EXE DIR: signs a copy of EXE with the recipe run in DIR (where
# it finds build/windows/fbsweep.exe), then verifies the result.
sign_verify() {
  local exe="$1" dir="$2"
  mkdir -p "$dir/build/windows"
  cp "$exe" "$dir/build/windows/fbsweep.exe"
  cp "$tmp/signing.pfx" "$tmp/signing.pass" "$dir/"
  if ! (cd "$dir" && bash -euo pipefail -c "$recipe") >"$dir/sign.log" 2>&1; then
    cat "$dir/sign.log"; fail "the recipe failed on $exe"; return 1
  fi
  local signed="$dir/signed/fbsweep.exe"
  cmp -s "$exe" "$signed" && { fail "the recipe left $exe unsigned"; return 1; }
  # Our certificate chains to no trusted root: it is its own trust anchor.
  if osslsigncode verify -CAfile "$tmp/cert.pem" -in "$signed" >"$dir/verify.log" 2>&1 &&
     grep -qx 'Signature verification: ok' "$dir/verify.log"; then
    echo "check_signing: $exe signed; osslsigncode: Signature verification: ok"
  else
    cat "$dir/verify.log"; fail "osslsigncode does not accept the signature on $exe"; return 1
  fi
  # The verification is not a formality: one changed code byte breaks it.
  cp "$signed" "$dir/tampered.exe"
  local byte
  byte=$(od -An -tu1 -j4096 -N1 "$signed")
  printf "\\$(printf %03o $(((byte + 1) % 256)))" |
    dd of="$dir/tampered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
  cmp -s "$signed" "$dir/tampered.exe" && fail "could not change a byte of the signed exe"
  if osslsigncode verify -CAfile "$tmp/cert.pem" -in "$dir/tampered.exe" 2>&1 |
       grep -qx 'Signature verification: ok'; then
    fail "osslsigncode accepts a changed exe"
  fi
}

sign_verify "$PRODUCT" "$tmp/product"
signed_runnable="$tmp/product/signed/fbsweep.exe"
if [ "$RUNNABLE" != "$PRODUCT" ]; then
  echo "check_signing: $FBSWEEP_WINE_NOTE"
  sign_verify "$RUNNABLE" "$tmp/runnable"
  signed_runnable="$tmp/runnable/signed/fbsweep.exe"
fi

if [ -f "$signed_runnable" ]; then
  wine_prefix_new "$FBSWEEP_ROOT/build/signing/prefix"
  (cd "$tmp" && "$WINE" "$signed_runnable" >"$tmp/out.bin" 2>"$tmp/err.bin" </dev/null)
  rc=$?
  wine_prefix_stop
  [ "$rc" = 0 ] || fail "the signed exe exited with $rc on a machine with nothing to do"
  [ ! -s "$tmp/out.bin" ] || fail "the signed exe printed: $(head -c 300 "$tmp/out.bin" | cat -v)"
  [ ! -s "$tmp/err.bin" ] || fail "the signed exe wrote to standard error: $(head -c 300 "$tmp/err.bin" | cat -v)"
  [ "$ok" = 1 ] && echo "check_signing: the signed exe runs under Wine: exit code 0, no output"
fi
[ "$ok" = 1 ]
