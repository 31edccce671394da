#!/usr/bin/env bash
# The package archive and the app component's install: what a NAS app
# package ships (its own files, the json-c it needs, a manifest), in
# release form, and nothing of the platform.
#   package_test.sh BUILD_DIR PREFIX EXPECTED_ARCH (as `file` names it: "Intel 80386", "x86-64", "ARM aarch64",
#                   "ARM, EABI5") SANITIZED(0|1) SOURCE_DIR
# CTest's environment names the target's tools (tests/support/target.sh).
set -euo pipefail
build=$1 prefix=${2#/} arch=$3 sanitized=$4 src=$5
. "$src/tests/support/check.sh"
. "$src/tests/support/target.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
archive=$(ls "$work"/pkg/orvane-*.tar.gz | grep -v -- '-debug\.tar\.gz$')
debug_archive=${archive%.tar.gz}-debug.tar.gz
tar tzf "$archive" | sort >"$work/list"
tar tvzf "$archive" --numeric-owner --full-time >"$work/long"
pkg=$work/root/$prefix
mkdir "$work/root" "$work/debug"
tar xzf "$archive" -C "$work/root"
tar xzf "$debug_archive" -C "$work/debug"
orvane=$pkg/web/cgi-bin/orvane
service=$pkg/bin/orvaneservice

for f in INFO web/index.html web/app.css web/app.js web/requests.js web/sentences.js web/translation.js web/view.js web/icon.svg web/qrcode.js web/release.txt web/cgi-bin/orvane bin/orvaneservice \
         conf/orvane.conf.default conf/lighttpd-orvane.conf conf/apache2-orvane.conf conf/nginx-orvane.conf \
         conf/busybox-httpd.conf conf/cgi-method-gate conf/trusted-keys init/orvane.sh init/orvaneadmin \
         lib/libjson-c.so.5 lib/libjson-c.so.5.copyright; do
  check "archive holds $f" grep -qx "$prefix/$f" "$work/list"
done
check "archive holds no user settings, so an upgrade keeps them" expect_exit 1 grep -qx "$prefix/etc/orvane.conf" "$work/list"
check "archive holds nothing in etc/, which the web server's group may write" expect_exit 1 grep -q "^$prefix/etc/" "$work/list"
check "archive holds nothing of the platform: no C library, C++ runtime, platform library or stand-in" \
  expect_exit 1 grep -Eq 'libc\.so|libstdc|libgcc|libnas_|libondrel|ondreld|ondrelctl|nas-session|include/' "$work/list"

# Outside web/, the package's fixed files; in web/, the program, the QR
# code library and whatever of ui/ the install copies.
only_package_files() {
  local entry rel bad=0
  while read -r entry; do
    rel=${entry#"$prefix"/}
    case $rel in
      "$entry") ;;
      INFO | bin/orvaneservice | conf/orvane.conf.default | conf/lighttpd-orvane.conf | conf/apache2-orvane.conf | \
        conf/nginx-orvane.conf | conf/busybox-httpd.conf | conf/cgi-method-gate | conf/trusted-keys | init/orvane.sh | init/orvaneadmin | \
        lib/libjson-c.so.5 | lib/libjson-c.so.5.copyright | web/cgi-bin/orvane | web/qrcode.js | web/release.txt) continue ;;
      web/*) [ -f "$src/ui/${rel#web/}" ] && continue ;;
    esac
    echo "  not the package's: $entry"
    bad=1
  done <"$work/list"
  return "$bad"
}
check "archive holds only the package's files" only_package_files
# tar tv: mode, owner/group, size, date, time, name.
entries_are() {
  awk -v want="$1" '$1 !~ /^-(rw-r--r--|rwxr-xr-x)$/ || $2 != "0/0" || $4 " " $5 != want { print "  " $0; bad = 1 } END { exit bad }' "$work/long"
}
commit_time=$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)
check "archive holds files only, owned by 0:0, 0644 or 0755, dated by the commit" \
  entries_are "$(TZ=UTC0 date -d "@${SOURCE_DATE_EPOCH:-$commit_time}" '+%F %T')"

check "orvane is a $arch executable" grep -q "ELF .*$arch.*dynamically linked" <(file "$orvane")
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort; }
check "orvane needs json-c and the platform libraries dynamically" \
  same "$(needed "$orvane" | grep -E 'json-c|nas_|ondrel' | tr '\n' ' ')" 'libjson-c.so.5 libnas_cgi.so.1 libnas_conffile.so.1 libondrel.so.1 '
runpath() { readelf -d "$1" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\1 \2/p'; }
check "orvane's run path is the package's lib/, relative to itself, and a RUNPATH" same "$(runpath "$orvane")" 'RUNPATH $ORIGIN/../../lib'
check "orvaneservice carries no run path" same "$(runpath "$service")" ''
check "orvane loads the bundled json-c, not the system's" \
  grep -q "libjson-c.so.5 => $pkg/web/cgi-bin/../../lib/libjson-c.so.5 " <(unset LD_LIBRARY_PATH; target_ldd "$orvane")
if [ "$sanitized" = 0 ]; then
  # On armhf, libgcc_s too: the ARM unwinding tables of C code ask for its
  # personality routine.
  check "orvaneservice needs the client library and the C library only" same "$(needed "$service" | tr '\n' ' ')" \
    "libc.so.6 $([ "$ORVANE_ARCH" = armhf ] && echo 'libgcc_s.so.1 ')libondrel.so.1 "
fi

# Release form: stripped programs that name their debug file, and the
# debug archive keyed by build id.
build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/.*Build ID: //p'; }
sections() { readelf -SW "$1" 2>/dev/null | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p'; }
released() {
  local f=$1 id dbg
  id=$(build_id "$f")
  dbg=$work/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -n "$id" ] || { echo "  $f has no build id"; return 1; }
  if sections "$f" | grep -Eqx '\.debug_info|\.symtab'; then echo "  $f is not stripped"; return 1; fi
  same "$(readelf -p .gnu_debuglink "$f" | sed -n 's/^ *\[ *0\] *//p')" "${id:2}.debug" || return 1
  [ -f "$dbg" ] || { echo "  the debug archive has no ${dbg#"$work/debug/"}"; return 1; }
  same "$(build_id "$dbg")" "$id" && sections "$dbg" | grep -qx '\.debug_info'
}
check "orvane ships stripped, its debug information in the debug archive by build id" released "$orvane"
check "orvaneservice ships stripped, its debug information in the debug archive by build id" released "$service"
check "orvaneadmin ships stripped, its debug information in the debug archive by build id" released "$pkg/init/orvaneadmin"
check "the debug archive holds debug files only, three, owned by 0:0" \
  same "$(tar tvzf "$debug_archive" --numeric-owner | awk '$2 != "0/0" || $NF !~ /^usr\/lib\/debug\/\.build-id\/..\/.*\.debug$/ { print "bad" } { n++ } END { print n }')" 3

# The manifest.
info() { sed -n "s/^$1 = //p" "$pkg/INFO"; }
check "INFO's keys, in order" \
  same "$(grep -v '^sha256 ' "$pkg/INFO" | sed 's/ = .*//' | tr '\n' ' ')" 'name version arch description web_path platform_libraries min_glibc min_glibcxx min_cxxabi '
check "INFO names the package, its version and architecture" \
  same "$(info name) $(info version) $(info arch)" "orvane $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt") ${ORVANE_ARCH:?}"
check "INFO has a one-line description and the page's web path" same "$([ -n "$(info description)" ] && info web_path)" /orvane/
# What the programs need that the package does not ship and that is neither
# the C library nor the C++ runtime (nor, sanitized, the sanitizers' runtimes).
platform_needs() {
  needed "$orvane"; needed "$service"
} 2>/dev/null
check "INFO lists every platform library that the programs need" \
  same "$(platform_needs | grep -Evx 'libjson-c\.so\.5|libc\.so\.6|libm\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1|ld-linux.*|lib(a|ub)san\.so\.[0-9]+' | sort -u | tr '\n' ' ')" \
  "$(info platform_libraries) "
shipped_elfs() { (cd "$pkg" && find . -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print); }
# The highest version of PREFIX that objdump sees any shipped ELF file ask for.
objdump_floor() {
  (cd "$pkg" && shipped_elfs | xargs "${ORVANE_OBJDUMP:-objdump}" -T) | grep -o "[ (]$1_[0-9.]*" | sed "s/.*$1_//" | { echo 0; cat; } | sort -V | tail -1
}
check "INFO's floor is what the shipped ELF files need" \
  same "$(info min_glibc) $(info min_glibcxx) $(info min_cxxabi)" "$(objdump_floor GLIBC) $(objdump_floor GLIBCXX) $(objdump_floor CXXABI)"
check "INFO's checksums cover every shipped file but INFO and the release record, once" \
  same "$(sed -n 's/^sha256 \(.*\) = [0-9a-f]\{64\}$/\1/p' "$pkg/INFO" | sort)" "$(sed -n "s#^$prefix/##p" "$work/list" | grep -vx 'INFO\|web/release.txt' | sort)"
check "the release record says that no signature was checked" same "$(cat "$pkg/web/release.txt")" "signature: none
info sha256: none"
sums_match() { (cd "$pkg" && sed -n 's/^sha256 \(.*\) = \([0-9a-f]\{64\}\)$/\2  \1/p' INFO | sha256sum --quiet -c); }
check "INFO's checksums match the files" sums_match
check "the page's own files (every script but the QR code library's) total at most 30 KB" \
  test "$(cd "$pkg/web" && ls index.html app.css icon.svg *.js | grep -vx qrcode.js | xargs cat | wc -c)" -le 30720
check "the page loads nothing from outside" expect_exit 1 grep -Eq '(src|href)="(https?:)?//' "$pkg/web/index.html"
check "default settings hold the key" grep -qx 'register activate key = FALSE' "$pkg/conf/orvane.conf.default"

DESTDIR=$work/destdir cmake --install "$build" --component app >/dev/null
check "the archive is the app component's install and INFO" \
  same "$(cd "$work/destdir" && find . -type f | sort)" "$(cd "$work/root" && find . -type f ! -path "./$prefix/INFO" | sort)"
DESTDIR=$work/dev cmake --install "$build" --component dev >/dev/null
check "the dev component holds the stand-ins, outside the app's folder" \
  test -n "$(find "$work/dev" -name 'libondrel.so*')" -a ! -e "$work/dev/$prefix"

checks_done
