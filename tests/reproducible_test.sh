#!/usr/bin/env bash
# Two builds of the checkout's commit, in two folders of different depths,
# with different umasks and at different times, make byte-identical
# archives that name neither folder.
#   reproducible_test.sh SOURCE_DIR
set -euo pipefail
src=$1
commit=$(git -C "$src" rev-parse HEAD 2>/dev/null) || { echo "skipped: $src is not a git checkout"; exit 77; }
. "$src/tests/support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "building commit $commit twice"

# build FOLDER UMASK: the package archives of the commit, built in FOLDER.
build() {
  (
    umask "$2"
    git clone -q "$src" "$1"
    git -C "$1" checkout -q --detach "$commit"
    cd "$1"
    env -u SOURCE_DATE_EPOCH cmake --preset default -DORVANE_BUILD_TESTS=OFF
    cmake --build --preset default -j4 --target orvane orvaneservice orvaneadmin
    env -u SOURCE_DATE_EPOCH cpack --config build/i386/CPackConfig.cmake -B "$1/out"
  ) >"$1.log" 2>&1 || { cat "$1.log"; return 1; }
}
mkdir -p "$work/deeper/folder"
began=$(date +%s)
build "$work/a" 022 &
first=$!
# The second begins once the first has begun configuring, and in a later
# second of the clock, so that the two build at different times.
configuring() { [ -e "$work/a/build/i386/CMakeCache.txt" ] || ! kill -0 "$first" 2>/dev/null; }
later_second() { [ "$(date +%s)" -gt "$began" ]; }
wait_for 300 configuring || echo "  the first build made no CMakeCache.txt within 300 s"
wait_for 5 later_second
build "$work/deeper/folder/b" 077
wait "$first"

# Both archives by name, so that a build that made none fails.
version=$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
for f in "orvane-$version-i386.tar.gz" "orvane-$version-i386-debug.tar.gz"; do
  check "$f is the same in both builds" cmp "$work/a/out/$f" "$work/deeper/folder/b/out/$f"
  check "$f names no build folder" expect_exit 1 grep -qa "$work" <(zcat "$work/a/out/$f")
done
checks_done
