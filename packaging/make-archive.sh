#!/usr/bin/env bash
# Makes the package archive and its debug archive from a build:
#   make-archive.sh BUILD_DIR ARCH VERSION SOURCE_DIR PREFIX OUT_DIR
# gives OUT_DIR/orvane-VERSION-ARCH.tar.gz, the "app" component with
# stripped programs and the manifest INFO, and OUT_DIR/orvane-VERSION-ARCH-
# debug.tar.gz, their debug information as usr/lib/debug/.build-id/xx/
# rest.debug, where a debugger looks for it. The same commit gives the
# same bytes: every time is SOURCE_DATE_EPOCH (else the commit's time),
# entries are sorted, owned by 0:0, with modes 0644 or 0755, files only (no
# folder entries, so unpacking never changes a folder), gzip without a name
# or time. OBJCOPY and STRIP name the target's tools (default: the host's).
set -euo pipefail
build=$1 arch=$2 version=$3 src=$4 prefix=${5#/} out=$6
name=orvane-$version-$arch
sde=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
app=$work/app debug=$work/debug
DESTDIR=$app cmake --install "$build" --component app >/dev/null
pkg=$app/$prefix

# files DIR: every file under DIR, relative to it, in a fixed order.
files() { (cd "$1" && find . -type f | sed 's#^\./##' | LC_ALL=C sort); }

# Debug information out, keyed by build id; the stripped file keeps its
# build id and names its debug file.
files "$pkg" | while read -r f; do
  # Not a pipe into grep -q: readelf, cut off once grep has its match,
  # would fail the pipe and leave the file unstripped.
  grep -q '\.debug_info' <(readelf -S "$pkg/$f" 2>/dev/null) || continue
  id=$(readelf -n "$pkg/$f" | sed -n 's/.*Build ID: //p')
  [ -n "$id" ] || { echo "make-archive: $f has no build id" >&2; exit 1; }
  dbg=$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  mkdir -p "$(dirname "$dbg")"
  "${OBJCOPY:-objcopy}" --only-keep-debug "$pkg/$f" "$dbg"
  "${STRIP:-strip}" --strip-all "$pkg/$f"
  "${OBJCOPY:-objcopy}" --add-gnu-debuglink="$dbg" "$pkg/$f"
done

# The highest symbol version that any shipped ELF file needs, by prefix;
# 0 when none needs one.
floor() {
  files "$pkg" | while read -r f; do
    readelf -V --wide "$pkg/$f" 2>/dev/null | sed -n '/\.gnu\.version_r/,$p'
  done | grep -o "Name: $1_[0-9.]*" | sed "s/Name: $1_//" | { echo 0; cat; } | sort -uV | tail -1
}
# The platform's libraries, as the package's contract with the platform names them.
platform_libraries=$(sed -n 's/^inline const char kPlatformLibraries\[\] = "\(.*\)";$/\1/p' "$src/include/platform_contract.h")
[ -n "$platform_libraries" ] || { echo "make-archive: no kPlatformLibraries in $src/include/platform_contract.h" >&2; exit 1; }
{
  echo "name = orvane"
  echo "version = $version"
  echo "arch = $arch"
  echo "description = Runs the download client on the NAS and shows its state and binding"
  echo "web_path = /orvane/"
  echo "platform_libraries = $platform_libraries"
  echo "min_glibc = $(floor GLIBC)"
  echo "min_glibcxx = $(floor GLIBCXX)"
  echo "min_cxxabi = $(floor CXXABI)"
  # web/release.txt, the release record, is the install's own (an upgrade
  # rewrites it), so INFO names no sum for it.
  files "$pkg" | grep -vx web/release.txt | while read -r f; do
    echo "sha256 $f = $(sha256sum "$pkg/$f" | cut -d' ' -f1)"
  done
} >"$work/INFO"
mv "$work/INFO" "$pkg/INFO"

# tar_files DIR ARCHIVE: every file under DIR, as described above.
tar_files() {
  find "$1" -type f -perm /111 -exec chmod 0755 {} +
  find "$1" -type f ! -perm /111 -exec chmod 0644 {} +
  files "$1" |
    tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner --mtime="@$sde" -C "$1" -cf - -T - |
    gzip -n -9 >"$2"
}
mkdir -p "$out" "$debug"
tar_files "$app" "$out/$name.tar.gz"
tar_files "$debug" "$out/$name-debug.tar.gz"
