#!/usr/bin/env bash
# The release's signing step (scripts/sign-release.sh, which
# scripts/release.sh runs), with keys made here by Debian's minisign: a key
# made with `minisign -G -W` signs SHA256SUMS without a question, twice to
# the same bytes, with the trusted comment naming the version, the commit
# and the files, and minisign verifies it; a key that the archives do not
# trust fails the release; without a key the release is unsigned, says so,
# and keeps no signature of an earlier run; a key inside the checkout is
# refused before anything is built.
#   release_signing_test.sh SOURCE_DIR
set -euo pipefail
src=$1
. "$src/tests/support/check.sh"
command -v minisign >/dev/null || { echo "minisign is missing (scripts/install-deps.sh installs it)"; exit 1; }
sign=$src/scripts/sign-release.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
minisign -G -W -p release.pub -s release.key >/dev/null
minisign -G -W -p other.pub -s other.key >/dev/null
mkdir out checkout
echo a >out/orvane-1.0.0-i386.tar.gz
echo b >out/orvane-1.0.0-i386-debug.tar.gz
(cd out && sha256sum orvane-1.0.0-i386.tar.gz orvane-1.0.0-i386-debug.tar.gz >SHA256SUMS)
cat other.pub release.pub >trusted-keys
commit=0123456789abcdef0123456789abcdef01234567

check "signed with a key that has no password" env ORVANE_SIGNING_KEY="$work/release.key" "$sign" sign out 1.0.0 "$commit" trusted-keys </dev/null
cp out/SHA256SUMS.minisig first.minisig
env ORVANE_SIGNING_KEY="$work/release.key" "$sign" sign out 1.0.0 "$commit" trusted-keys </dev/null >/dev/null
check "signing again gives the same bytes" cmp first.minisig out/SHA256SUMS.minisig
check "minisign verifies it with the public half" minisign -V -q -p release.pub -m out/SHA256SUMS
check "the trusted comment names the version, the commit and the files" \
  same "$(sed -n 3p out/SHA256SUMS.minisig)" \
  "trusted comment: orvane 1.0.0 commit $commit files orvane-1.0.0-i386.tar.gz orvane-1.0.0-i386-debug.tar.gz"

check "a key that the archives do not trust fails the release" \
  expect_exit 1 env ORVANE_SIGNING_KEY="$work/release.key" "$sign" sign out 1.0.0 "$commit" other.pub
check "and leaves no signature" test ! -e out/SHA256SUMS.minisig

cp first.minisig out/SHA256SUMS.minisig
said=$(env -u ORVANE_SIGNING_KEY "$sign" sign out 1.0.0 "$commit" trusted-keys)
check "without a key the release says in one line that it is unsigned" \
  same "$said" "release: unsigned (no SHA256SUMS.minisig): ORVANE_SIGNING_KEY names no secret key"
check "and keeps no signature of an earlier run" test ! -e out/SHA256SUMS.minisig

cp release.key checkout/release.key
ln -s "$work/checkout/release.key" outside-link.key
check "a key outside the checkout is taken" env ORVANE_SIGNING_KEY="$work/release.key" "$sign" check checkout
check "no key is taken too" env -u ORVANE_SIGNING_KEY "$sign" check checkout
check "a key inside the checkout is refused" expect_exit 1 env ORVANE_SIGNING_KEY="$work/checkout/release.key" "$sign" check checkout
check "so is a link to one there" expect_exit 1 env ORVANE_SIGNING_KEY="$work/outside-link.key" "$sign" check checkout
check "and a key that is not there" expect_exit 1 env ORVANE_SIGNING_KEY="$work/missing.key" "$sign" check checkout
checks_done
