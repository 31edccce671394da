#!/usr/bin/env bash
# Makes the Debian 11 amd64 root that the x86_64, aarch64 and armhf builds
# compile in, once: a later run finds it ready and does nothing. It holds
# Debian 11's g++ and its cross g++ for arm64 and armhf, the amd64 json-c
# headers, each architecture's json-c library (multiarch) and libsodium
# (headers and static library, multiarch), and for each ARM
# architecture a runtime prefix for qemu-user: Debian 11's C library, C++
# runtime and libgcc of that architecture, and nothing else (no json-c), in
# runtime/aarch64 and runtime/armhf, each with its own loader cache
# (etc/ld.so.cache), so that no ARM process under qemu reads the host's.
# Its ready file lists the packages it was given; a root made with fewer
# packages, or without the loader caches, gets what it lacks added in place.
#   cross-root.sh [ROOT]    ROOT defaults to $ORVANE_CROSS_ROOT, else /var/cache/orvane/bullseye-amd64
# Exits 0 when the root is ready, 77 when it cannot be made here (not root,
# no debootstrap, no qemu-user-static), anything else when making it failed.
set -euo pipefail
root=${1:-${ORVANE_CROSS_ROOT:-/var/cache/orvane/bullseye-amd64}}
ready=$root/.orvane-ready
packages="g++ libjson-c-dev crossbuild-essential-arm64 crossbuild-essential-armhf
  libjson-c5:arm64 libjson-c5:armhf libstdc++6:arm64 libstdc++6:armhf
  libsodium-dev libsodium-dev:arm64 libsodium-dev:armhf"
name=cross-root
# The ARM pairs: Debian's architecture, the package's, qemu's CPU and the
# multiarch triplet.
arm="arm64:aarch64:aarch64:aarch64-linux-gnu armhf:armhf:arm:arm-linux-gnueabihf"
need_qemu() {
  local pair
  for pair in $arm; do
    pair=${pair#*:*:}
    command -v "qemu-${pair%%:*}-static" >/dev/null && continue
    echo "cross-root: qemu-${pair%%:*}-static is missing (scripts/install-deps.sh installs qemu-user-static)" >&2
    exit 77
  done
}
has_parts() {
  local pair arch
  for pair in $arm; do
    arch=${pair#*:} arch=${arch%%:*}
    [ -s "$1/runtime/$arch/etc/ld.so.cache" ] || return 1
  done
}
# add_parts ROOT: each runtime prefix's loader cache, made by that
# architecture's own ldconfig (Debian 11's libc-bin of it, unpacked to a
# scratch folder of the root and run under qemu-user): -r works inside the
# prefix, which it lists alone; -X leaves its links as unpacked, -i reads
# and writes no auxiliary cache.
add_parts() {
  local root=$1 pair deb arch cpu triplet scratch
  need_qemu
  echo "cross-root: making the loader caches of $root's runtime prefixes (once)" >&2
  scratch=$(mktemp -d "$root/tmp/libc-bin.XXXXXX")
  chroot "$root" sh -ec "cd '${scratch#"$root"}'; apt-get update -q
    for deb in arm64 armhf; do apt-get download -q libc-bin:\$deb; dpkg-deb -x libc-bin_*_\$deb.deb \$deb; done" \
    >"$root.parts.log" 2>&1 || { tail -20 "$root.parts.log" >&2; exit 1; }
  for pair in $arm; do
    IFS=: read -r deb arch cpu triplet <<<"$pair"
    "qemu-$cpu-static" "$scratch/$deb/sbin/ldconfig" -X -i -r "$root/runtime/$arch" \
      -f "/etc/ld.so.conf.d/$triplet.conf"
    [ -s "$root/runtime/$arch/etc/ld.so.cache" ] ||
      { echo "cross-root: no loader cache made in $root/runtime/$arch" >&2; exit 1; }
  done
  rm -rf "$scratch" "$root.parts.log"
}
source "$(dirname "$0")/debian-root-common.sh"
need_qemu
# The runtime prefixes are unpacked from the very packages that apt
# installed, before the package cache is cleaned.
make_root amd64 "Debian 11 amd64 with cross compilers for arm64 and armhf, about 3 minutes and 2 GB" \
  "chroot '$new' dpkg --add-architecture arm64
  chroot '$new' dpkg --add-architecture armhf
  chroot '$new' apt-get update -q
  $(install_in "$new")
  for pair in arm64:aarch64 armhf:armhf; do
    deb=\${pair%%:*} arch=\${pair#*:}
    mkdir -p '$new'/runtime/\$arch
    for p in libc6 libstdc++6 libgcc-s1; do
      chroot '$new' dpkg-deb -x \$(chroot '$new' sh -c \"ls /var/cache/apt/archives/\${p}_*_\$deb.deb\") /runtime/\$arch
    done
  done"
