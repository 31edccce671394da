#!/usr/bin/env bash
# The shipped ELF files load on a C library and C++ runtime as old as
# Debian 11's: no symbol version that they ask for is newer than its.
#   package_floor_test.sh BUILD_DIR SOURCE_DIR OLD_ROOT [WHY_NOT]
# CTest's environment names the target's objdump (tests/support/target.sh).
# OLD_ROOT is the Debian 11 root that the build compiled in; empty when the
# build fell back to the host's compiler, which skips the test (77).
set -euo pipefail
build=$1 src=$2 old_root=$3 why_not=${4:-}
if [ -z "$old_root" ]; then
  echo "skipped: the build used the host's compiler, not the Debian 11 root (${why_not:-no reason given})"
  exit 77
fi
. "$src/tests/support/check.sh"
. "$src/tests/support/target.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
mkdir "$work/root"
tar xzf "$(ls "$work"/pkg/orvane-*.tar.gz | grep -v -- '-debug\.tar\.gz$')" -C "$work/root"

# Debian 11: glibc 2.31, GCC 10's libstdc++.
declare -A debian11=([GLIBC]=2.31 [GLIBCXX]=3.4.28 [CXXABI]=1.3.12)
newer_than_debian11() {
  local f=$1 kind v bad=0
  for kind in GLIBC GLIBCXX CXXABI; do
    for v in $(target_objdump -T "$f" | grep -o "[ (]${kind}_[0-9.]*" | sed "s/.*${kind}_//" | sort -uV); do
      if [ "$(printf '%s\n' "$v" "${debian11[$kind]}" | sort -V | tail -1)" != "${debian11[$kind]}" ]; then
        echo "  ${f#"$work/root/"} needs ${kind}_$v"
        bad=1
      fi
    done
  done
  return "$bad"
}
elfs=0
while read -r f; do
  head -c4 "$f" | grep -q ELF || continue
  elfs=$((elfs + 1))
  check "${f#"$work/root/"} loads on Debian 11" newer_than_debian11 "$f"
done < <(find "$work/root" -type f | sort)
check "the archive's four ELF files were checked" same "$elfs" 4
floor() { sed -n "s/^min_$1 = //p" "$(find "$work/root" -name INFO)"; }
echo "floor: GLIBC $(floor glibc), GLIBCXX $(floor glibcxx), CXXABI $(floor cxxabi)"
checks_done
