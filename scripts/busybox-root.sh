#!/usr/bin/env bash
# Makes a root that holds a NAS's userland at its smallest, once: a later
# run finds it ready and does nothing. The NAS tests run root's actions in
# it (ORVANE_NAS_ROOT, tests/support/nas_setup.sh). It holds only
#   Debian's busybox-static for i386, its applets as links in /bin, /sbin,
#     /usr/bin and /usr/sbin: bb130 is Debian 11's 1.30, bb135 Debian 12's 1.35
#   Debian 11's i386 loader, libc, libm, libpthread, libdl, librt,
#     libnss_files, libgcc_s and libstdc++
#   /etc/passwd and /etc/group with root, www-data and nobody/nogroup, an
#     /etc/nsswitch.conf that reads them
#   empty /proc, /dev, /tmp, /var/lib and /usr/local, for the tests' binds
# Debian 11's packages come through the apt of the Debian 11 i386 root
# (scripts/old-root.sh, made first when missing), Debian 12's through this
# machine's apt.
#   busybox-root.sh VARIANT ROOT    VARIANT: bb130 or bb135
# Exits 0 when the root is ready, 77 when it cannot be made here (not root,
# no Debian 11 root, apt cannot fetch the packages), anything else when
# making it failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 2 ]; then echo "usage: $0 bb130|bb135 ROOT" >&2; exit 2; fi
variant=$1 root=$2
case $variant in
  bb130) want=v1.30. ;;
  bb135) want=v1.35. ;;
  *) echo "busybox-root: unknown variant $variant (bb130 or bb135)" >&2; exit 2 ;;
esac
ready=$root/.orvane-ready
[ -e "$ready" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "busybox-root: $root is missing, and making it needs root" >&2
  exit 77
fi
status=0
"$here/old-root.sh" || status=$?
if [ "$status" -ne 0 ]; then
  echo "busybox-root: the Debian 11 i386 root, whose apt fetches Debian 11's packages, is missing" >&2
  exit "$status"
fi
old=${ORVANE_OLD_ROOT:-/var/cache/orvane/bullseye-i386}
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
[ -e "$ready" ] && exit 0
echo "busybox-root: making $root (busybox $want, Debian 11's i386 C library, a few MB, once)" >&2
new=$root.new
rm -rf "$new" "$new.debs"
mkdir -p "$new" "$new.debs"
trap 'rm -rf "$new.debs"' EXIT

# Debian 11's packages, fetched by the Debian 11 root's apt into a folder
# bound in a private mount namespace, so that the root is left as it was.
bullseye=(libc6 libgcc-s1 libstdc++6)
[ "$variant" = bb130 ] && bullseye+=(busybox-static)
unshare -m sh -ec "mount --bind '$new.debs' '$old/mnt'
  chroot '$old' sh -ec 'cd /mnt && apt-get download -q -o APT::Sandbox::User=root ${bullseye[*]}'" >"$new.log" 2>&1 || {
  tail -5 "$new.log" >&2
  echo "busybox-root: the Debian 11 root's apt could not fetch ${bullseye[*]} (no network to the mirror here?)" >&2
  exit 77
}
if [ "$variant" = bb135 ]; then
  if ! (cd "$new.debs" && apt-get download -q -o APT::Sandbox::User=root busybox-static:i386) >>"$new.log" 2>&1; then
    tail -5 "$new.log" >&2
    echo "busybox-root: this machine's apt has no busybox-static for i386 (dpkg --add-architecture i386 && apt-get update)" >&2
    exit 77
  fi
fi
rm -f "$new.log"

# Of the C library's packages only the shared objects named above, with
# their links; their documentation, locales and tools stay out.
unpacked=$new.debs/unpacked
for deb in "$new.debs"/*.deb; do dpkg-deb -x "$deb" "$unpacked"; done
(cd "$unpacked" && find lib usr/lib \( -type f -o -type l \) \( \
    -name 'ld-*' -o -name 'ld-linux*' -o -name 'libc.so.*' -o -name 'libc-*' -o -name 'libm.so.*' -o -name 'libm-*' \
    -o -name 'libpthread*' -o -name 'libdl*' -o -name 'librt*' -o -name 'libnss_files*' -o -name 'libgcc_s.so*' \
    -o -name 'libstdc++.so*' \) -exec cp -a --parents -t "$new" {} +)
install -D -m 0755 "$unpacked/bin/busybox" "$new/bin/busybox"
version=$("$new/bin/busybox" | head -n 1)
case $version in
  *" $want"*) ;;
  *) echo "busybox-root: apt gave $version, not busybox $want" >&2; exit 1 ;;
esac
# Every applet a link to /bin/busybox, at the path that busybox names.
"$new/bin/busybox" --list-full | while read -r applet; do
  [ "$applet" = bin/busybox ] && continue
  mkdir -p "$new/$(dirname "$applet")"
  ln -s /bin/busybox "$new/$applet"
done
mkdir -p "$new/etc" "$new/proc" "$new/dev" "$new/tmp" "$new/var/lib" "$new/usr/local" "$new/root"
chmod 1777 "$new/tmp"
cat >"$new/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
www-data:x:33:33:www-data:/var/www:/bin/false
nobody:x:65534:65534:nobody:/nonexistent:/bin/false
EOF
cat >"$new/etc/group" <<'EOF'
root:x:0:
www-data:x:33:
nogroup:x:65534:
EOF
printf 'passwd: files\ngroup: files\nshadow: files\n' >"$new/etc/nsswitch.conf"
touch "$new/.orvane-ready"
rm -rf "$root"
mv "$new" "$root"
