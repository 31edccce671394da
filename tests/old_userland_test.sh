#!/usr/bin/env bash
# The package on a NAS's userland: in the Debian 11 root that the build
# compiled in (the oldest userland that the package is built for; glibc
# 2.31), or on this machine. For a foreign architecture (run under
# scripts/emulated.sh) the amd64 root's multiarch C library and C++ runtime
# of that architecture are the Debian 11 userland's, and on this machine
# qemu's runtime prefix of the same libraries is.
# The archive is unpacked there with the platform's stand-ins (the dev
# component), the userland's own json-c is hidden so that only the bundled
# one can load, and then, through the installed programs: the init script
# and orvaneservice start and stop the client, and orvane, as the web
# server's user, answers all four actions with a session.
#   old_userland_test.sh BUILD_DIR SOURCE_DIR debian11|host [OLD_ROOT [WHY_NOT]]
# OLD_ROOT is the Debian 11 root that the build compiled in, empty when it
# fell back to the host's compiler (whose programs need a newer C library,
# so debian11 then skips, 77).
set -euo pipefail
build=$1 src=$2 where=$3 old_root=${4:-} why_not=${5:-}
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (chroot, mounts in a private mount namespace)"
if [ "$where" = debian11 ]; then
  [ -n "$old_root" ] || skip "the build used the host's compiler, not the Debian 11 root (${why_not:-no reason given})"
  status=0
  "$src/scripts/old-root.sh" "$old_root" || status=$?
  [ "$status" -ne 77 ] || skip "the Debian 11 root $old_root cannot be made here"
  [ "$status" -eq 0 ] || exit "$status"
fi
. "$src/tests/support/namespace.sh"
in_own_mount_namespace "chroot, mounts in a private mount namespace" "$@"
. "$src/tests/support/check.sh"
. "$src/tests/support/target.sh"
work=$(mktemp -d)
mount -t tmpfs tmpfs "$work"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

# The NAS: the Debian 11 root under a writable overlay, so that the cached
# root stays as it is; or this machine with an empty /usr/local and /var/lib.
if [ "$where" = debian11 ]; then
  nas=$work/nas
  mkdir "$nas" "$work/upper" "$work/overlay-work"
  mount -t overlay overlay -o "lowerdir=$old_root,upperdir=$work/upper,workdir=$work/overlay-work" "$nas"
  mount -t proc proc "$nas/proc"
  mount --rbind /dev "$nas/dev"
else
  nas=/
  mount -t tmpfs -o mode=0755 tmpfs /usr/local
  mount -t tmpfs -o mode=0755 tmpfs /var/lib
fi
in_nas() { chroot "$nas" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LD_LIBRARY_PATH=/usr/local/lib "$@"; }
# loads PROGRAM: what PROGRAM loads in the NAS, as ldd lists it.
run_in_root() { in_nas "$@"; }
loads() { if [ "$nas" = / ]; then target_ldd "$1"; else target_ldd "$1" "$nas"; fi; }
cleanup() {
  for home in /var/lib/ondrel /var/lib/ondrel2; do
    in_nas ONDREL_HOME=$home "$prefix/bin/orvaneservice" stop >/dev/null 2>&1 || true
  done
  umount -R "$work" 2>/dev/null && rmdir "$work" || true
}
trap cleanup EXIT
for lib in "$nas"/usr/lib/*/libjson-c.so.5* "$nas"/lib/*/libjson-c.so.5*; do
  [ -f "$lib" ] && [ ! -L "$lib" ] && mount --bind /dev/null "$lib"
done
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
DESTDIR=$work/dev cmake --install "$build" --component dev >/dev/null
cp -a "$work/dev/usr/local/." "$nas/usr/local/"
tar xzf "$(ls "$work"/pkg/orvane-*.tar.gz | grep -v -- '-debug\.tar\.gz$')" -C "$nas"
echo "userland: $(cat "$nas/etc/debian_version"), $(in_nas ldd --version | head -1)"

cp "$nas$prefix/web/cgi-bin/orvane" "$nas/usr/local/bin/orvane-elsewhere"
check "the userland's own json-c is hidden: orvane outside its package does not load" \
  grep -q 'libjson-c.so.5' <(in_nas /usr/local/bin/orvane-elsewhere 2>&1 || true)
check "orvane loads the package's own json-c" \
  grep -q "libjson-c.so.5 => $prefix/web/cgi-bin/../../lib/libjson-c.so.5 " <(loads "$prefix/web/cgi-bin/orvane")

in_nas sh -ec 'mkdir -p /var/lib/nas-platform; mkdir -m 0750 /var/lib/nas-platform/sessions; chgrp www-data /var/lib/nas-platform/sessions'
token=$(in_nas /usr/local/bin/nas-session create --user admin)
printf 'auto eth0\niface eth0 inet dhcp\n' >"$nas/usr/local/interfaces"
# act ACTION [CLIENT_HOME]: orvane as CGI, as the web server's user.
act() {
  in_nas ONDREL_HOME="${2:-/var/lib/ondrel}" ONDREL_INTERFACES=/usr/local/interfaces REQUEST_METHOD=GET \
    QUERY_STRING="act=$1&sid=$token" setpriv --reuid=www-data --regid=www-data --init-groups "$prefix/web/cgi-bin/orvane"
}
# Every ELF file of the package binds every symbol it asks for here, at
# load time (LD_BIND_NOW): the loader names none that is missing.
# json-c, which names no loader, through the programs'.
binds_all() {
  local out loader
  loader=$(target_interpreter "$nas$prefix/web/cgi-bin/orvane")
  if [ "$nas" = / ]; then
    out=$(LD_LIBRARY_PATH=/usr/local/lib target_bind_now "$1" "" "$loader" 2>&1)
  else
    out=$(target_bind_now "$1" "$nas" "$loader" 2>&1)
  fi || {
    echo "$out"
    return 1
  }
  ! grep -E 'undefined symbol|not found|version .* not' <<<"$out"
}
for f in web/cgi-bin/orvane bin/orvaneservice init/orvaneadmin lib/libjson-c.so.5; do
  check "$f binds every symbol at once on this userland (LD_BIND_NOW)" binds_all "$prefix/$f"
done

init() { in_nas ONDREL_HOME="$1" "$prefix/init/orvane.sh" "${@:2}"; }
service() { in_nas ONDREL_HOME="$1" "$prefix/bin/orvaneservice" "${@:2}"; }

check "the init script starts the client" init /var/lib/ondrel start
check "orvaneservice stop stops it" service /var/lib/ondrel stop
check "status after the stop: not running (3)" expect_exit 3 init /var/lib/ondrel status
check "orvaneservice start starts it again" service /var/lib/ondrel start
check "status after the start: running" init /var/lib/ondrel status
reply=$(act get_information)
check "get_information" same "${reply%%\"activate_key\"*}" \
  '{ "success": true, "register_status": 0, "network_status": 1, "bind_status": 0, "disk_status": 1, "ever_bind_status": 0, '
check "executing_step" same "$(act executing_step)" '{ "success": true, "executing_step": "initializing", "is_dhcp": true }'

# The two unbindings (8 s each) at once, each with a client of its own.
check "a second client starts" init /var/lib/ondrel2 start
in_nas /usr/local/bin/ondrelctl bind alice >/dev/null
in_nas ONDREL_HOME=/var/lib/ondrel2 /usr/local/bin/ondrelctl bind bob >/dev/null
check "bound: get_information reports alice" grep -q '"bind_status": 1, .*"user": "alice"' <<<"$(act get_information)"
check "orvane rewrote its setting as the web server's user" \
  same "$(grep 'register activate key' "$nas$prefix/etc/orvane.conf") $(stat -c '%a %U' "$nas$prefix/etc/orvane.conf")" 'register activate key = TRUE 664 www-data'
act unbind_activate_key >"$work/unbind" &
unbind=$!
act reset_setting /var/lib/ondrel2 >"$work/reset" &
reset=$!
wait "$unbind" "$reset"
check "unbind_activate_key" same "$(cat "$work/unbind")" '{ "success": true }'
check "reset_setting" same "$(cat "$work/reset")" '{ "success": true }'
check "both clients were stopped by the unbindings" \
  same "$(init /var/lib/ondrel status >/dev/null; echo $?) $(init /var/lib/ondrel2 status >/dev/null; echo $?)" '3 3'
checks_done
