#!/usr/bin/env bash
# A NAS boot, as an owner whose web server is not www-data meets it: the
# busybox root (scripts/busybox-root.sh, under an overlay so the root stays
# as it was) with no www-data user, the web server busybox httpd as
# httpd:httpd, the package's script linked into /etc/rc.d as README step 5
# says, and the settings given once with setup. busybox init runs as PID 1
# of a new pid namespace, with standard input /dev/null and an empty
# environment; its inittab's sysinit runs every /etc/rc.d/S* with start, its
# shutdown runs them with stop. The test boots it, waits for the first
# successful get_information through the web server (loosely bounded, the
# figure printed), runs check inside with a bare environment (no problem),
# halts init with busybox's halt signal (SIGUSR1), and finds that the rc's
# stop exited 0 and left no process of the package.
#   nas_boot_test.sh BUILD_DIR PREFIX    (ORVANE_NAS_ROOT: the busybox root)
source "$(dirname "$0")/support/nas_setup.sh"
if [ -z "$nas_root" ]; then echo "skipped: a boot needs the busybox root (ORVANE_NAS_ROOT)"; exit 77; fi
if ! command -v nsenter >/dev/null; then echo "skipped: no nsenter"; exit 77; fi
nas_install
# says TEXT FILE: FILE holds TEXT; status_is WANT GOT FILE: the status is
# WANT; each shows FILE when not.
says() { grep -qF -- "$1" "$2" && return 0; sed 's/^/  got: /' "$2"; return 1; }
status_is() { [ "$1" = "$2" ] && return 0; echo "  exit status $2, expected $1"; sed 's/^/  got: /' "$3"; return 1; }
boot=$work/boot boot_pid= init_pid=
boot_cleanup() {
  [ -z "$boot_pid" ] || { kill -KILL "$boot_pid" 2>/dev/null; wait "$boot_pid" 2>/dev/null; }
  umount -R "$boot" 2>/dev/null
  nas_cleanup
}
trap boot_cleanup EXIT

# The NAS's own system: the busybox root with its own users, rc folder,
# inittab and web server home, the platform's libraries where its loader
# looks by itself.
mkdir -p "$work/upper" "$work/overlay-work" "$boot"
mount -t overlay overlay -o "lowerdir=$nas_root,upperdir=$work/upper,workdir=$work/overlay-work" "$boot" || exit 1
cat >"$boot/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
httpd:x:80:80:httpd:/srv/www:/bin/false
nobody:x:65534:65534:nobody:/nonexistent:/bin/false
EOF
cat >"$boot/etc/group" <<'EOF'
root:x:0:
httpd:x:80:
nogroup:x:65534:
EOF
cp -a /usr/local/lib/libnas_cgi.so.1* /usr/local/lib/libnas_conffile.so.1* /usr/local/lib/libondrel.so.1* "$boot/usr/lib/"
for d in /usr/local /var/lib; do mount --rbind "$d" "$boot$d" || exit 1; done
mount -t tmpfs -o mode=0755 tmpfs "$boot/dev" || exit 1
for d in null zero random urandom; do : >"$boot/dev/$d"; mount --bind "/dev/$d" "$boot/dev/$d" || exit 1; done
mount -t proc proc "$boot/proc" || exit 1
mkdir -p "$boot/etc/rc.d" "$boot/var/log" "$boot/srv/www"
ln -s "$init" "$boot/etc/rc.d/S50orvane"
# busybox httpd runs CGI programs under /cgi-bin/ of its home only.
ln -s "$prefix/web/cgi-bin" "$boot/srv/www/cgi-bin"
port=18480
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
# Every S* script with the word, in order (stop: in reverse), each one's
# exit status and the environment it had written down; after the stop,
# every process left that runs a program of the package or the client.
cat >"$boot/etc/rc.d/rc" <<'EOF'
#!/bin/sh
log=/var/log/rc.log
if [ "$1" = stop ]; then scripts=$(ls -r /etc/rc.d/S*); else scripts=$(ls /etc/rc.d/S*); fi
env | sort | sed "s/^/$1 env: /" >>$log
for s in $scripts; do
  "$s" "$1"
  echo "$1 $s exit $?" >>$log
done
if [ "$1" = stop ]; then
  for p in /proc/[0-9]*; do
    case $(readlink "$p/exe" 2>/dev/null) in /usr/local/*) echo "left ${p#/proc/} $(readlink "$p/exe")" >>$log ;; esac
  done
fi
EOF
chmod 0755 "$boot/etc/rc.d/rc"
cat >"$boot/etc/inittab" <<EOF
::sysinit:/etc/rc.d/rc start
::respawn:/usr/sbin/httpd -f -u httpd:httpd -p 127.0.0.1:$port -h /srv/www
::shutdown:/etc/rc.d/rc stop
EOF
in_boot() { chroot "$boot" /usr/bin/env -i "$@"; }

# The web server's user alone leaves the platform's group, which this NAS
# lacks: refused, nothing kept.
in_boot "$init" setup ORVANE_WEB_USER=httpd >"$work/setup" 2>&1
check "setup of the user alone, on a NAS without www-data: refused" status_is 1 "$?" "$work/setup"
check "and it names the default group that this NAS lacks" \
  says "orvane: setup: ORVANE_WEB_GROUP would be www-data, the platform's default, which names no group of this system; give ORVANE_WEB_GROUP=VALUE too" "$work/setup"
check "and keeps nothing" test ! -e "$prefix/conf/install-settings"
# The owner's one set-up, then the platform's login (its store takes the
# web server's group) and the token the page would hold.
in_boot "$init" setup ORVANE_WEB_USER=httpd ORVANE_WEB_GROUP=httpd >"$work/setup" 2>&1
check "setup keeps the web server's user and group" status_is 0 "$?" "$work/setup"
check "setup names what the web server must be" \
  says "orvane: the web server must run as httpd with group httpd among its groups (busybox httpd: -u httpd:httpd)" "$work/setup"
check "the kept settings are root's, 0600" same "$(stat -c '%a %u %g' "$prefix/conf/install-settings")" "600 0 0"
token=$(in_boot ORVANE_WEB_GROUP=httpd /usr/local/bin/nas-session create --user admin)
check "a session for the page" test -n "$token"
umount "$boot/proc"

# The boot: init as PID 1 of a new pid namespace, its own /proc.
started=$(date +%s%N)
env -i "$(command -v unshare)" --pid --fork --mount-proc="$boot/proc" "$(command -v chroot)" "$boot" /sbin/init </dev/null >"$work/console" 2>&1 &
boot_pid=$!
# How long the boot takes is bench/boot_time.sh's to measure: the test
# only bounds it (60 s) so that a boot that hangs fails.
reply=
until=$((started + 60000000000))
while [ "$(date +%s%N)" -lt "$until" ]; do
  reply=$(curl -s --max-time 2 --data "sid=$token&act=get_information" "http://127.0.0.1:$port/cgi-bin/orvane")
  case $reply in '{ "success": true, '*) break ;; esac
  kill -0 "$boot_pid" 2>/dev/null || break
  sleep 0.01
done
answered=$(date +%s%N)
ms=$(((answered - started) / 1000000))
echo "boot to first answer: $ms ms"
check "the first get_information through busybox httpd succeeds" grep -q '^{ "success": true, ' <<<"$reply"
grep -q '^{ "success": true, ' <<<"$reply" || { echo "  reply: $reply"; sed 's/^/  console: /' "$work/console"; }
check "boot to a first answer, no hang (within 60 s)" test "$ms" -lt 60000
# env became unshare, whose child became init.
init_pid=$(pgrep -P "$boot_pid")
pid_ns=$(readlink "/proc/$init_pid/ns/pid")
# in_ns: the pids of this boot's pid namespace.
in_ns() { local p; for p in /proc/[0-9]*; do [ "$(readlink "$p/ns/pid" 2>/dev/null)" = "$pid_ns" ] && echo "${p#/proc/}"; done; }
check "init runs as PID 1 of its namespace" same "$(awk '/^NSpid:/ { print $NF }' "/proc/$init_pid/status")" 1
log=$boot/var/log/rc.log
check "the rc start exited 0" grep -qx "start /etc/rc.d/S50orvane exit 0" "$log"
check "the rc start had a bare environment" expect_exit 1 grep -E '^start env: (ORVANE|ONDREL|NAS|LD)_' "$log"
httpd_pid=$(pgrep -x httpd -P "$init_pid")
# The NAS's httpd is uid 80, which this machine may name otherwise.
check "busybox httpd runs as httpd" same "$(stat -c %u:%g "/proc/$httpd_pid")" 80:80
client=$(in_ns | while read -r p; do [ "$(cat "/proc/$p/comm" 2>/dev/null)" = ondreld ] && echo "$p"; done)
check "the client that the rc start started runs as the web server's user" same "$(stat -c %u "/proc/$client" 2>/dev/null)" 80

# check inside, as the owner runs it there: bare environment, the kept settings.
nsenter --target "$init_pid" --mount --pid --root --wd=/ /usr/bin/env -i "$init" check >"$work/check" 2>&1
check "check inside the booted NAS finds no problem" status_is 0 "$?" "$work/check"
check "check probes with busybox httpd's own credentials" \
  says "orvane: note: probed with the credentials of the running httpd (pid " "$work/check"
check "check takes the kept user" says "orvane: note: probed as the web server's user httpd, which setup keeps" "$work/check"

# The halt: busybox init's halt signal runs the shutdown entry, then ends
# every process of its namespace and init itself.
kill -USR1 "$init_pid"
for _ in $(seq 300); do kill -0 "$boot_pid" 2>/dev/null || break; sleep 0.1; done
gone() { ! kill -0 "$1" 2>/dev/null; }
check "init halted" gone "$boot_pid"
wait "$boot_pid" 2>/dev/null
boot_pid=
check "the rc stop exited 0" grep -qx "stop /etc/rc.d/S50orvane exit 0" "$log"
check "the rc stop left no process of the package or the client" expect_exit 1 grep '^left ' "$log"
check "no process of the booted NAS is left" same "$(in_ns)" ""
grep -v ' env: ' "$log" | sed 's/^/  rc: /'
checks_done
