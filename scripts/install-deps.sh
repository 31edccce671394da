#!/usr/bin/env bash
# Installs what building, testing and running need on Debian 12, when it is
# missing: the i386 architecture; cmake, g++ with its 32-bit multilib and
# pkg-config; json-c for i386 and for the host (the sanitizer build); clang
# with libFuzzer; GoogleTest's sources; lighttpd, and the other web servers
# whose configuration the package ships (busybox's httpd, Apache's
# apache2-bin, nginx with fcgiwrap), which the web servers' tests run; file, util-linux (flock,
# unshare) and curl for the tests and the local run; inotify-tools, whose
# inotifywait drives the init script's race test; Chromium, its driver,
# Selenium for Python and zbar-tools for the page's tests; the QR code
# library node-qrcode-generator, which the page ships; hyperfine, wrk and
# valgrind for the benchmark; debootstrap for the Debian 11 roots of the
# builds; qemu-user-static, which runs the aarch64 and armhf suites, and
# the binutils that read those architectures' files (strip, objcopy,
# objdump); acl for an ACL in the admin test; libsodium for i386 and for
# the host, which root's program verifies a release's signature with, and
# minisign, which signs a release and makes the keys of the signature
# tests. Asks for nothing when nothing is missing; when something
# is, root installs it, and anyone else is told the packages and the one
# sudo command that installs them (exit status 1).
set -euo pipefail

packages=(cmake g++ g++-multilib pkg-config googletest libjson-c-dev libjson-c-dev:i386 clang libclang-rt-14-dev lighttpd busybox apache2-bin nginx fcgiwrap hyperfine file util-linux curl inotify-tools chromium chromium-driver python3-selenium zbar-tools node-qrcode-generator wrk valgrind)
# The browser tests' accessibility engine comes from npm, at the version
# that tests/ui/package-lock.json pins (any npm will do: a Node.js build
# may bring its own).
command -v npm >/dev/null || packages+=(npm)

# debootstrap makes the Debian 11 roots that the builds compile in.
packages+=(debootstrap)
# The aarch64 and armhf packages: qemu-user to run their tests, and the
# binutils that strip them and read their symbol versions.
packages+=(qemu-user-static binutils-aarch64-linux-gnu binutils-arm-linux-gnueabihf)
# acl's setfacl puts an ACL on a folder for the admin test's check table.
packages+=(acl)
# libsodium (its static library is linked into root's program) and minisign.
packages+=(libsodium-dev libsodium-dev:i386 minisign)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # The i386 packages are missing while dpkg lacks that architecture.
  arch=
  dpkg --print-foreign-architectures | grep -qx i386 || arch="dpkg --add-architecture i386 && "
  install="${arch}apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing ${missing[*]}; install them as root with" >&2
    echo "  sudo sh -c '$install'" >&2
    exit 1
  fi
  [ -z "$arch" ] || echo "install-deps: adding the i386 architecture to dpkg"
  echo "install-deps: installing ${missing[*]}"
  sh -c "$install"
fi

# The npm packages are installed again only when the lock file has changed.
ui=$(dirname "$0")/../tests/ui
if ! cmp -s "$ui/package-lock.json" "$ui/node_modules/.installed-lock.json"; then
  echo "install-deps: installing the browser tests' npm packages into tests/ui/node_modules"
  npm ci --prefix "$ui" --ignore-scripts --no-audit --no-fund --loglevel=error
  cp "$ui/package-lock.json" "$ui/node_modules/.installed-lock.json"
fi
