#!/usr/bin/env bash
# The signing step of scripts/release.sh, with Debian's minisign.
#   sign-release.sh check SRC
#     before the release is built: when ORVANE_SIGNING_KEY is set, that it
#     names a readable file outside the checkout SRC (symbolic links
#     followed), and that minisign is here.
#   sign-release.sh sign OUTDIR VERSION COMMIT TRUSTED_KEYS
#     signs OUTDIR/SHA256SUMS with the secret key ORVANE_SIGNING_KEY into
#     OUTDIR/SHA256SUMS.minisig, whose trusted comment is "orvane VERSION
#     commit COMMIT files NAME..." (the names that SHA256SUMS lists), and
#     checks that one of the keys of TRUSTED_KEYS (the archives'
#     conf/trusted-keys) verifies it; when none does, the signature goes
#     and the release fails, since the packages would refuse it. Without
#     ORVANE_SIGNING_KEY, a SHA256SUMS.minisig of an earlier run goes, and
#     one line says that the release is unsigned.
# minisign signs deterministically: one SHA256SUMS, key and comment give the
# same bytes. A key made with `minisign -G -W` has no password and signs
# without a question; for an encrypted key minisign asks for its password on
# standard input, so sign from a terminal. minisign writes nothing but the
# signature; nothing secret goes into the checkout or OUTDIR.
set -euo pipefail
key=${ORVANE_SIGNING_KEY:-}
case ${1:-} in
  check)
    src=$(cd "${2:?usage: sign-release.sh check SRC}" && pwd -P)
    [ -n "$key" ] || exit 0
    command -v minisign >/dev/null || { echo "release: minisign is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    [ -f "$key" ] && [ -r "$key" ] || { echo "release: ORVANE_SIGNING_KEY=$key is not a readable file" >&2; exit 1; }
    real=$(realpath "$key")
    case $real/ in
      "$src"/*) echo "release: the signing key $key lies inside the checkout $src; keep the secret key outside it" >&2; exit 1 ;;
    esac
    ;;
  sign)
    [ $# -eq 5 ] || { echo "usage: sign-release.sh sign OUTDIR VERSION COMMIT TRUSTED_KEYS" >&2; exit 2; }
    out=$2 version=$3 commit=$4 trusted=$5
    sums=$out/SHA256SUMS sig=$out/SHA256SUMS.minisig
    rm -f "$sig"
    if [ -z "$key" ]; then
      echo "release: unsigned (no SHA256SUMS.minisig): ORVANE_SIGNING_KEY names no secret key"
      exit 0
    fi
    names=$(cut -c67- "$sums" | tr '\n' ' ')
    minisign -S -s "$key" -m "$sums" -x "$sig" -c "signature of orvane $version's SHA256SUMS" \
      -t "orvane $version commit $commit files ${names% }" ||
      { rm -f "$sig"; echo "release: minisign could not sign SHA256SUMS with $key" >&2; exit 1; }
    # One of the archives' trusted keys must take it, or no package would.
    while IFS= read -r comment && IFS= read -r public; do
      if minisign -V -q -P "$public" -m "$sums" -x "$sig" >/dev/null 2>&1; then
        echo "release: SHA256SUMS.minisig signs SHA256SUMS; the archives' trusted key \"${comment#untrusted comment: }\" verifies it"
        exit 0
      fi
    done <"$trusted"
    rm -f "$sig"
    echo "release: the signing key $key is none of the archives' trusted keys ($trusted); add its public half to packaging/keys/ (packaging/keys/README.md)" >&2
    exit 1
    ;;
  *)
    echo "usage: sign-release.sh check SRC | sign OUTDIR VERSION COMMIT TRUSTED_KEYS" >&2
    exit 2
    ;;
esac
