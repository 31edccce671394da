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
if ! command -v debootstrap >/dev/null; then
  echo "cross-root: debootstrap is missing (scripts/install-deps.sh installs it)" >&2
  exit 77
fi
echo "cross-root: making $root (Debian 11 amd64 with cross compilers for arm64 and armhf, about 3 minutes and 2 GB, once)" >&2
new=$root.new
rm -rf "$new"
debootstrap --variant=minbase --arch=amd64 bullseye "$new" http://deb.debian.org/debian >"$new.log" 2>&1 ||
  { tail -20 "$new.log" >&2; exit 1; }
# /proc for the packages' scripts, in a private mount namespace so that
# nothing stays mounted. The runtime prefixes are unpacked from the very
# packages that apt installed, before the package cache is cleaned.
unshare -m sh -ec "mount -t proc proc '$new/proc'
  chroot '$new' dpkg --add-architecture arm64
  chroot '$new' dpkg --add-architecture armhf
  chroot '$new' apt-get update -q
  chroot '$new' env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $(echo $packages)
  for pair in arm64:aarch64 armhf:armhf; do
    deb=\${pair%%:*} arch=\${pair#*:}
    mkdir -p '$new'/runtime/\$arch
    for p in libc6 libstdc++6 libgcc-s1; do
      chroot '$new' dpkg-deb -x \$(chroot '$new' sh -c \"ls /var/cache/apt/archives/\${p}_*_\$deb.deb\") /runtime/\$arch
    done
  done
  chroot '$new' apt-get clean" >>"$new.log" 2>&1 || { tail -20 "$new.log" >&2; exit 1; }
rm -f "$new.log"
# Mount points for what scripts/in-old-root.sh binds, made now so that an
# ordinary user, who may not write the root, can enter it.
for d in /usr/src/googletest /usr/share/cmake-[0-9]*; do mkdir -p "$new$d"; done
echo "$packages" >"$new/.orvane-ready"
rm -rf "$root"
mv "$new" "$root"
