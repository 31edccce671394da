#!/usr/bin/env bash
# Every ELF file that the archive ships asks for no symbol version above its
# architecture's floor, the oldest C library and C++ runtime that the
# package promises to load on, and INFO's min_glibc, min_glibcxx and
# min_cxxabi are the highest versions that the files ask for.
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

# The floors. The C library's: i386 and armhf 2.8 (json-c's fortified
# __vasprintf_chk), x86_64 2.14 (memcpy), aarch64 2.17 (that C library's
# first version). The C++ runtime's, GCC 5's: GLIBCXX_3.4.21 (root's
# program's std::__cxx11 strings) and CXXABI_1.3.9 (its sized delete). A
# call above them is reached another way (docs/packaging.md), never by
# raising a floor.
declare -A glibc_floor=([i386]=2.8 [x86_64]=2.14 [aarch64]=2.17 [armhf]=2.8)
declare -A floor=([GLIBC]=${glibc_floor[$ORVANE_ARCH]:?no floor for $ORVANE_ARCH} [GLIBCXX]=3.4.21 [CXXABI]=1.3.9)
# versions FILE KIND: every KIND_ version that FILE asks for, one a line.
versions() { target_objdump -T "$1" | grep -o "[ (]$2_[0-9.]*" | sed "s/.*$2_//" | sort -uV; }
# highest VERSION...: the highest of them, 0 for none.
highest() { printf '%s\n' 0 "$@" | sort -V | tail -1; }
declare -A seen=([GLIBC]=0 [GLIBCXX]=0 [CXXABI]=0)
within_floor() {
  local f=$1 kind v bad=0
  for kind in GLIBC GLIBCXX CXXABI; do
    for v in $(versions "$f" "$kind"); do
      seen[$kind]=$(highest "${seen[$kind]}" "$v")
      if [ "$(highest "$v" "${floor[$kind]}")" != "${floor[$kind]}" ]; then
        echo "  ${f#"$work/root/"} needs ${kind}_$v, above the floor ${kind}_${floor[$kind]}:"
        target_objdump -T "$f" | grep -F "(${kind}_$v)" | sed 's/^/    /'
        bad=1
      fi
    done
  done
  return "$bad"
}
# nothing_in FILE: FILE is empty; shows it when not.
nothing_in() { [ ! -s "$1" ] && return 0; cat "$1"; return 1; }
elfs=()
while read -r f; do
  head -c4 "$f" | grep -q ELF || continue
  elfs+=("${f#"$work/root/"}")
  within_floor "$f" >"$work/why" || true
  check "${f#"$work/root/"} asks for nothing above $ORVANE_ARCH's floor (GLIBC ${floor[GLIBC]}, GLIBCXX ${floor[GLIBCXX]}, CXXABI ${floor[CXXABI]})" \
    nothing_in "$work/why"
done < <(find "$work/root" -type f | sort)
check "every ELF file was checked: the programs, root's program and json-c" \
  same "$(printf '%s\n' "${elfs[@]##*/}" | sort | tr '\n' ' ')" "libjson-c.so.5 orvane orvaneadmin orvaneservice "
# INFO's floor is the highest version that the files ask for, as measured here.
info_floor() { sed -n "s/^min_$1 = //p" "$(find "$work/root" -name INFO)"; }
check "INFO's min_glibc is the files' highest GLIBC version" same "$(info_floor glibc)" "${seen[GLIBC]}"
check "INFO's min_glibcxx is the files' highest GLIBCXX version" same "$(info_floor glibcxx)" "${seen[GLIBCXX]}"
check "INFO's min_cxxabi is the files' highest CXXABI version" same "$(info_floor cxxabi)" "${seen[CXXABI]}"
echo "$ORVANE_ARCH floor: GLIBC $(info_floor glibc), GLIBCXX $(info_floor glibcxx), CXXABI $(info_floor cxxabi)"
checks_done
