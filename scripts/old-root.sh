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
make_root i386 "Debian 11 i386, about a minute" "$(install_in "$new")"
