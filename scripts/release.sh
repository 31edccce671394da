#!/usr/bin/env bash
# release.sh OUTDIR: the release of the checkout's commit. Builds the
# package for every architecture (i386, x86_64, aarch64, armhf) from a
# fresh clone of the commit, each with Debian 11's compiler for it, and
# puts in OUTDIR each one's archive and debug archive and SHA256SUMS, which
# lists them. Two runs of one commit give the same bytes. A checkout with
# changes that are not committed is refused: they would not be in the
# release. The clone lies under $TMPDIR (else /tmp) and goes at the end.
# ORVANE_SIGNING_KEY names minisign's secret key (a file outside the
# checkout), which signs SHA256SUMS into SHA256SUMS.minisig
# (scripts/sign-release.sh; a key made with `minisign -G -W` signs without
# a password); without it the release is unsigned and says so.
# ORVANE_TRUSTED_KEYS, when set, names the public keys that the packages
# trust in place of the commit's packaging/keys/ (cmake/trusted-keys.cmake).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: release.sh OUTDIR" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd -P)
commit=$(git -C "$src" rev-parse HEAD)
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  echo "release: $src has changes that are not committed; commit them, or release from a clean checkout" >&2
  exit 1
fi
"$src/scripts/sign-release.sh" check "$src"
trusted_keys=()
[ -z "${ORVANE_TRUSTED_KEYS:-}" ] || trusted_keys=(-DORVANE_TRUSTED_KEYS="$(realpath "$ORVANE_TRUSTED_KEYS")")
mkdir -p "$1"
out=$(cd "$1" && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$src" "$work/src"
git -C "$work/src" checkout -q --detach "$commit"
cd "$work/src"
echo "release: $commit into $out"
jobs=$(nproc)
version=$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
names=()
for arch in i386 x86_64 aarch64 armhf; do
  preset=$arch
  [ "$arch" = i386 ] && preset=default
  log=$work/$arch.log
  {
    env -u SOURCE_DATE_EPOCH cmake --preset "$preset" -DORVANE_BUILD_TESTS=OFF "${trusted_keys[@]}" &&
      cmake --build --preset "$preset" -j"$jobs" --target orvane orvaneservice orvaneadmin
  } >"$log" 2>&1 || { tail -20 "$log" >&2; echo "release: the $arch build failed" >&2; exit 1; }
  build=build/$arch
  # The i386 build falls back to the host's compiler where its root is out
  # of reach; a release is never made so.
  if [ -z "$(sed -n 's/^ORVANE_OLD_ROOT:INTERNAL=//p' "$build/CMakeCache.txt")" ]; then
    echo "release: the $arch build did not compile in its Debian 11 root ($(sed -n 's/^ORVANE_OLD_ROOT_WHY_NOT:INTERNAL=//p' "$build/CMakeCache.txt"))" >&2
    exit 1
  fi
  env -u SOURCE_DATE_EPOCH cpack --config "$build/CPackConfig.cmake" -B "$work/pkg-$arch" >>"$log" 2>&1 ||
    { tail -20 "$log" >&2; echo "release: packing $arch failed" >&2; exit 1; }
  for f in "orvane-$version-$arch.tar.gz" "orvane-$version-$arch-debug.tar.gz"; do
    cp "$work/pkg-$arch/$f" "$out/$f"
    names+=("$f")
  done
  echo "release: $arch done"
done
(cd "$out" && sha256sum "${names[@]}") >"$out/SHA256SUMS"
echo "release: $out holds ${names[*]} SHA256SUMS"
# Every architecture's archive holds the same trusted keys.
scripts/sign-release.sh sign "$out" "$version" "$commit" build/i386/conf/trusted-keys
