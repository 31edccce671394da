#!/usr/bin/env bash
# scripts/release.sh of the checkout's commit, run twice at once, under
# temporary folders of different depths and with different umasks: each
# run gives every architecture's archive and debug archive, each named for
# the architecture that its INFO and its programs are of, and a SHA256SUMS
# that lists them and matches; both runs give the same bytes, naming
# neither folder. A checkout with changes that are not committed is
# refused.
#   release_test.sh SOURCE_DIR
set -euo pipefail
src=$1
commit=$(git -C "$src" rev-parse HEAD 2>/dev/null) || { echo "skipped: $src is not a git checkout"; exit 77; }
for make_root in old-root cross-root; do
  status=0
  "$src/scripts/$make_root.sh" || status=$?
  [ "$status" -ne 77 ] || { echo "skipped: a release needs both Debian 11 roots"; exit 77; }
  [ "$status" -eq 0 ] || exit "$status"
done
. "$src/tests/support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$src" "$work/checkout"
git -C "$work/checkout" checkout -q --detach "$commit"
echo "releasing commit $commit twice"

# release FOLDER UMASK: the release, with FOLDER as its temporary folder.
release() {
  mkdir -p "$1"
  (umask "$2" && TMPDIR=$1 "$work/checkout/scripts/release.sh" "$1/out") >"$1.log" 2>&1 || { cat "$1.log"; return 1; }
}
release "$work/a" 022 &
first=$!
release "$work/deeper/folder/b" 077
wait "$first"
a=$work/a/out b=$work/deeper/folder/b/out

version=$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
declare -A file_arch=([i386]="Intel 80386" [x86_64]="x86-64" [aarch64]="ARM aarch64" [armhf]="ARM, EABI5")
expected=
for arch in i386 x86_64 aarch64 armhf; do
  expected+="orvane-$version-$arch.tar.gz orvane-$version-$arch-debug.tar.gz "
done
check "SHA256SUMS lists every architecture's two archives" same "$(awk '{ print $2 }' "$a/SHA256SUMS" | tr '\n' ' ')" "$expected"
check "SHA256SUMS matches the files" sh -c "cd '$a' && sha256sum --quiet -c SHA256SUMS"
check "the release holds those files and SHA256SUMS only" same "$(cd "$a" && ls | sort | tr '\n' ' ')" \
  "$(printf '%s\n' $expected SHA256SUMS | sort | tr '\n' ' ')"
for f in $expected SHA256SUMS; do
  check "$f is the same in both runs" cmp "$a/$f" "$b/$f"
done
for f in $expected; do
  check "$f names no temporary folder" expect_exit 1 grep -qa "$work" <(zcat "$a/$f")
done
for arch in "${!file_arch[@]}"; do
  mkdir "$work/$arch"
  tar xzf "$a/orvane-$version-$arch.tar.gz" -C "$work/$arch"
  check "the $arch archive's INFO names $arch" grep -qx "arch = $arch" "$(find "$work/$arch" -name INFO)"
  check "the $arch archive's orvane is a ${file_arch[$arch]} program" \
    grep -q "ELF .*${file_arch[$arch]}" <(file "$(find "$work/$arch" -path '*/web/cgi-bin/orvane')")
done

echo changed >>"$work/checkout/README.md"
check "a checkout with changes that are not committed is refused" expect_exit 1 "$work/checkout/scripts/release.sh" "$work/dirty"
check "and nothing was made" test ! -e "$work/dirty/SHA256SUMS"
checks_done
