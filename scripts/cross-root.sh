#!/usr/bin/env bash
# Makes the Debian 11 amd64 root that the x86_64, aarch64 and armhf builds
# compile in, once: a later run finds it ready and does nothing. It holds
# Debian 11's g++ and its cross g++ for arm64 and armhf, the amd64 json-c
# headers, each architecture's json-c library (multiarch) and libsodium
# (headers and static library, multiarch), and for each ARM
# architecture a runtime prefix for qemu-user: Debian 11's C library, C++
# runtime and libgcc of that architecture, and nothing else (no json-c), in
# runtime/aarch64 and runtime/armhf. Its ready file lists the packages it
# was given; a root made with fewer gets the missing ones added in place.
#   cross-root.sh [ROOT]    ROOT defaults to $ORVANE_CROSS_ROOT, else /var/cache/orvane/bullseye-amd64
# Exits 0 when the root is ready, 77 when it cannot be made here (not root,
# no debootstrap), anything else when making it failed.
set -euo pipefail
root=${1:-${ORVANE_CROSS_ROOT:-/var/cache/orvane/bullseye-amd64}}
ready=$root/.orvane-ready
packages="g++ libjson-c-dev crossbuild-essential-arm64 crossbuild-essential-armhf
  libjson-c5:arm64 libjson-c5:armhf libstdc++6:arm64 libstdc++6:armhf
  libsodium-dev libsodium-dev:arm64 libsodium-dev:armhf"
name=cross-root
source "$(dirname "$0")/debian-root-common.sh"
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
