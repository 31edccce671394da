#!/bin/sh
# in-old-root.sh COMMAND [ARG...]: runs the Debian 11 root's own COMMAND
# (scripts/old-root.sh makes the i386 root, scripts/cross-root.sh the amd64
# root of the other architectures) in the current folder. The checkout,
# the build folder that holds the current folder (the nearest with a
# CMakeCache.txt, else the current folder itself), GoogleTest's sources and
# the host CMake's modules (whose test sources the compiler checks build)
# are bind-mounted at the same paths inside the root, in a private mount
# namespace (a user namespace as well for an ordinary user), so paths mean
# the same inside and out. Where an ordinary user may not make a mount
# point in the root, an empty tmpfs over the path's top folder (/home, say)
# makes room for it, in that namespace only.
# The root is the one the build folder was configured with, else
# $ORVANE_OLD_ROOT, else /var/cache/orvane/bullseye-i386.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd -P)
here=$(pwd -P)
build=$here
while [ "$build" != / ] && [ ! -e "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ "$build" != / ] || build=$here
# The root that the build was configured with, so that building without
# the setting compiles in the root whose json-c the package ships.
root=$(sed -n 's/^ORVANE_OLD_ROOT:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
root=${root:-${ORVANE_OLD_ROOT:-/var/cache/orvane/bullseye-i386}}
[ -e "$root/.orvane-ready" ] || { echo "in-old-root: $root is not ready (scripts/old-root.sh)" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ]; then ns=-m; else ns=-rm; fi
exec unshare "$ns" /bin/sh -ec '
  root=$1 src=$2 build=$3 here=$4
  shift 4
  covered=" "
  for d in "$src" "$build" /usr/src/googletest /usr/share/cmake-[0-9]*; do
    case $d/ in "$src"/?*) continue ;; esac
    [ -d "$d" ] || continue
    if ! mkdir -p "$root$d" 2>/dev/null; then
      # An ordinary user may not make a mount point in the root: an empty
      # tmpfs over its top folder (home, say), in this namespace only, takes it.
      top=${d#/}
      top=${top%%/*}
      case " bin boot dev etc lib lib32 lib64 libx32 proc run sbin sys usr var $covered" in
        *" $top "*) echo "in-old-root: cannot make $root$d" >&2; exit 2 ;;
      esac
      mount -t tmpfs -o mode=0755 tmpfs "$root/$top"
      covered="$covered$top "
      mkdir -p "$root$d"
    fi
    mount --rbind "$d" "$root$d"
  done
  exec chroot "$root" env --chdir="$here" "$@"' in-old-root "$root" "$src" "$build" "$here" "$@"
