#!/usr/bin/env bash
# The package archive and the app component's install: what a NAS app
# package ships, and nothing of the platform stand-ins.
#   package_test.sh BUILD_DIR PREFIX EXPECTED_ARCH ("Intel 80386" or "x86-64") SANITIZED(0|1)
set -euo pipefail
build=$1 prefix=${2#/} arch=$3 sanitized=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failures=0
check() { if eval "$2"; then echo "ok: $1"; passed=$((passed + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi; }

cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
archive=$(ls "$work"/pkg/orvane-*.tar.gz)
tar tzf "$archive" | sed 's#/$##' | sort >"$work/list"
for f in web/index.html web/app.css web/app.js web/icon.svg web/qrcode.js web/cgi-bin/orvane bin/orvaneservice etc/orvane.conf.default conf/lighttpd-orvane.conf init/orvane.sh; do
  check "archive holds $f" "grep -qx '$prefix/$f' '$work/list'"
done
check "archive holds no user settings, so an upgrade keeps them" "! grep -qx '$prefix/etc/orvane.conf' '$work/list'"
check "archive holds no stand-in" "! grep -Eq 'lib[^/]*\\.so|ondreld|ondrelctl|nas-session|include/' '$work/list'"
check "archive holds only the package's folders and files" \
  "[ \$(grep -c . '$work/list') -eq \$(grep -cE '^(usr|usr/local|usr/local/Stallway|usr/local/Stallway/orvane)$|^$prefix/(web(/index\\.html|/app\\.css|/app\\.js|/icon\\.svg|/qrcode\\.js|/cgi-bin(/orvane)?)?|bin(/orvaneservice)?|etc(/orvane\\.conf\\.default)?|conf(/lighttpd-orvane\\.conf)?|init(/orvane\\.sh)?)$' '$work/list') ]"

mkdir "$work/root"
tar xzf "$archive" -C "$work/root"
orvane=$work/root/$prefix/web/cgi-bin/orvane
service=$work/root/$prefix/bin/orvaneservice
check "orvane is a $arch executable" "file '$orvane' | grep -q 'ELF .*$arch.*dynamically linked'"
check "orvane needs json-c and the platform libraries dynamically" \
  "readelf -d '$orvane' | grep -q 'libjson-c.so' && readelf -d '$orvane' | grep -q 'libnas_cgi.so.1' &&
   readelf -d '$orvane' | grep -q 'libnas_conffile.so.1' && readelf -d '$orvane' | grep -q 'libondrel.so.1'"
check "installed programs carry no build paths" "! readelf -d '$orvane' '$service' | grep -Eq 'RPATH|RUNPATH'"
if [ "$sanitized" = 0 ]; then
  check "orvaneservice needs the client library and the C library only" \
    "[ \"\$(readelf -d '$service' | sed -n 's/.*NEEDED.*\\[\\(.*\\)\\]/\\1/p' | sort | tr '\\n' ' ')\" = 'libc.so.6 libondrel.so.1 ' ]"
fi
check "the page's own files total at most 30 KB" "[ \$(cat '$work/root/$prefix/web/index.html' '$work/root/$prefix/web/app.css' '$work/root/$prefix/web/app.js' '$work/root/$prefix/web/icon.svg' | wc -c) -le 30720 ]"
check "the page loads nothing from outside" "! grep -Eq '(src|href)=\"(https?:)?//' '$work/root/$prefix/web/index.html'"
check "default settings hold the key" "grep -qx 'register activate key = FALSE' '$work/root/$prefix/etc/orvane.conf.default'"

DESTDIR=$work/destdir cmake --install "$build" --component app >/dev/null
check "DESTDIR install of the app lays out the same files" \
  "diff <(cd '$work/destdir' && find . -type f | sort) <(cd '$work/root' && find . -type f | sort) >/dev/null"
DESTDIR=$work/dev cmake --install "$build" --component dev >/dev/null
check "the dev component holds the stand-ins, outside the app's folder" \
  "[ -n \"\$(find '$work/dev' -name 'libondrel.so*')\" ] && [ ! -e '$work/dev/$prefix' ]"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
