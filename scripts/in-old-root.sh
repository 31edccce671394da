#!/bin/sh
# in-old-root.sh COMMAND [ARG...]: runs the Debian 11 root's own COMMAND
# (scripts/old-root.sh makes the root) in the current folder. The checkout,
# the build folder that holds the current folder (the nearest with a
# CMakeCache.txt, else the current folder itself), GoogleTest's sources and
# the host CMake's modules (whose test sources the compiler checks build)
# are bind-mounted at the same paths inside the root, in a private mount
# namespace (a user namespace as well for an ordinary user), so paths mean
# the same inside and out.
# The root is $ORVANE_OLD_ROOT, else /var/cache/orvane/bullseye-i386.
set -eu
root=${ORVANE_OLD_ROOT:-/var/cache/orvane/bullseye-i386}
src=$(cd "$(dirname "$0")/.." && pwd -P)
here=$(pwd -P)
build=$here
while [ "$build" != / ] && [ ! -e "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ "$build" != / ] || build=$here
[ -e "$root/.orvane-ready" ] || { echo "in-old-root: $root is not ready (scripts/old-root.sh)" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ]; then ns=-m; else ns=-rm; fi
exec unshare "$ns" /bin/sh -ec '
  root=$1 src=$2 build=$3 here=$4
  shift 4
  for d in "$src" "$build" /usr/src/googletest /usr/share/cmake-[0-9]*; do
    case $d/ in "$src"/?*) continue ;; esac
    [ -d "$d" ] || continue
    mkdir -p "$root$d"
    mount --rbind "$d" "$root$d"
  done
  exec chroot "$root" env --chdir="$here" "$@"' in-old-root "$root" "$src" "$build" "$here" "$@"
