#!/usr/bin/env bash
# Makes the Debian 11 i386 root that the default build compiles in, with its
# g++, json-c and libsodium, once: a later run finds it ready and does
# nothing. Its ready file lists the packages it was given; a root made with
# fewer gets the missing ones added in place. It lives outside the
# checkout, so every checkout and build shares it.
#   old-root.sh [ROOT]    ROOT defaults to $ORVANE_OLD_ROOT, else /var/cache/orvane/bullseye-i386
# Exits 0 when the root is ready, 77 when it cannot be made here (not root,
# no debootstrap), anything else when making it failed.
set -euo pipefail
root=${1:-${ORVANE_OLD_ROOT:-/var/cache/orvane/bullseye-i386}}
ready=$root/.orvane-ready
packages="g++ libjson-c-dev libsodium-dev"
name=old-root
source "$(dirname "$0")/debian-root-common.sh"
if ! command -v debootstrap >/dev/null; then
  echo "old-root: debootstrap is missing (scripts/install-deps.sh installs it)" >&2
  exit 77
fi
echo "old-root: making $root (Debian 11 i386, about a minute, once)" >&2
new=$root.new
rm -rf "$new"
debootstrap --variant=minbase --arch=i386 bullseye "$new" http://deb.debian.org/debian >"$new.log" 2>&1 ||
  { tail -20 "$new.log" >&2; exit 1; }
# /proc for the packages' scripts, in a private mount namespace so that
# nothing stays mounted.
unshare -m sh -ec "mount -t proc proc '$new/proc'
  chroot '$new' env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $packages
  chroot '$new' apt-get clean" >>"$new.log" 2>&1 || { tail -20 "$new.log" >&2; exit 1; }
rm -f "$new.log"
# Mount points for what scripts/in-old-root.sh binds, made now so that an
# ordinary user, who may not write the root, can enter it.
for d in /usr/src/googletest /usr/share/cmake-[0-9]*; do mkdir -p "$new$d"; done
echo "$packages" >"$new/.orvane-ready"
rm -rf "$root"
mv "$new" "$root"
