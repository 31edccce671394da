# Shared by the NAS tests (source it with BUILD_DIR PREFIX as "$@"): a NAS
# inside a private mount namespace, with tmpfs over /usr/local and /var/lib.
#   nas_install        unpacks the package archive into / (as a NAS does)
#                      and the platform's stand-ins from the dev component;
#                      the archive's folder is its signed release
#   sign_beside ARCHIVE...  the archives' folder a release of them, signed
#                      with the build's test key, which the package trusts
#   nas_serve          starts lighttpd, dropping to the web server's user,
#                      with the package's own snippet
#   nas_open           the opening that most tests share: nas_install, a
#                      session (token), start, nas_serve, one request
#   as_web COMMAND...  the command as the web server's user; in the
#                      background, "${as_web[@]}" COMMAND... &, so that $!
#                      is the command's own pid
#   act ACTION         one request to orvane through lighttpd, its reply line
#   ctl ARG...         the stand-in client's ondrelctl
#   clients            how many clients run in this namespace
#   nas_shell TEXT     TEXT (a fix that check printed, say) run by the NAS's
#                      own /bin/sh, in DIR below when there is one; the
#                      settings that it exports or unsets carry over into
#                      the test's environment, as in the owner's shell
# With ORVANE_NAS_ROOT=DIR, a root made by scripts/busybox-root.sh, root's
# actions run inside DIR, a NAS's userland at its smallest: nas_install
# puts this namespace's /bin/sh under a front (nas_root_front) that runs
# every script of the package's init/ folder, however it is called
# ("$init", an rc symlink, timeout, setpriv, a pasted fix), and every
# script of $work/nas-shell (nas_shell's), with DIR's /bin/sh inside DIR,
# whose /etc is a copy of its own, so that a fix may change it. The tests themselves, lighttpd and the CGI it runs
# stay outside, as do the platform's stand-ins that the tests call.
# Needs root; otherwise the test is reported skipped (exit 77).
source "$(dirname "${BASH_SOURCE[0]}")/namespace.sh"
in_own_mount_namespace "mount namespace, a web server that drops privileges" "$@"
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
build=$1 prefix=$2
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
web_user=www-data
init=$prefix/init/orvane.sh
client_home=/var/lib/ondrel
store=/var/lib/nas-platform/sessions
nas_root=${ORVANE_NAS_ROOT:-}
if [ -n "$nas_root" ] && [ ! -e "$nas_root/.orvane-ready" ]; then
  echo "ORVANE_NAS_ROOT=$nas_root is no root made by scripts/busybox-root.sh" >&2
  exit 1
fi
# In /tmp, which the root shares, so that an archive or a program that the
# test makes there has the same path inside the root. Its name carries the
# build tree's mark (as CMake's ORVANE_TEST_TAG), by which the suite's last
# test finds what this tree's tests left running.
tag=$(printf %s "$build" | sha256sum | cut -c1-12)
work=$(mktemp -d ${nas_root:+-p /tmp} -t "orvane-nas-$tag-XXXXXX")
chmod 755 "$work"
lighttpd_pid=

# Stops what the test started: the web server, then any client still
# holding its pid-file lock (the package may be gone by now).
nas_cleanup() {
  [ -n "$lighttpd_pid" ] && kill "$lighttpd_pid" 2>/dev/null && wait "$lighttpd_pid" 2>/dev/null
  if [ -f "$client_home/ondrel.pid" ] && ! flock -n -s "$client_home/ondrel.pid" true 2>/dev/null; then
    kill "$(cat "$client_home/ondrel.pid")" 2>/dev/null
    flock -w 5 -s "$client_home/ondrel.pid" true 2>/dev/null
  fi
  if [ -n "$nas_root" ] && [ -e "$work/sh-front" ]; then
    umount "$(readlink -f /bin/sh)"
    awk -v top="$nas_root/" 'index($5, top) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
      while read -r mount; do umount -l "$mount" 2>/dev/null; done
    umount "$work/sh"
  fi
  rm -rf "$work"
}
trap nas_cleanup EXIT

nas_install() {
  mount -t tmpfs -o mode=0755 tmpfs /usr/local
  mount -t tmpfs -o mode=0755 tmpfs /var/lib
  cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null || exit 1
  archive=$(ls "$work"/pkg/orvane-*.tar.gz | grep -v -- '-debug\.tar\.gz$')
  sign_beside "$archive" || exit 1
  tar xzf "$archive" -C / || exit 1
  DESTDIR=/ cmake --install "$build" --component dev >/dev/null || exit 1
  export LD_LIBRARY_PATH=/usr/local/lib
  [ -z "$nas_root" ] || nas_root_front
}

# SHA256SUMS listing each ARCHIVE (all in one folder) by its name, and
# SHA256SUMS.minisig signing it, as scripts/release.sh lays them out.
sign_beside() {
  local dir names=() a
  dir=$(dirname "$1")
  for a; do names+=("${a##*/}"); done
  (cd "$dir" && sha256sum "${names[@]}") >"$dir/SHA256SUMS" &&
    minisign -S -s "$build/test-release-key/release.key" -m "$dir/SHA256SUMS" -x "$dir/SHA256SUMS.minisig" \
      -t "orvane test release files ${names[*]}" </dev/null >/dev/null
}

# This namespace's /bin/sh becomes a front; the shell it was stays at
# $work/sh, for the front and every other script. A script of the
# package's init/ folder runs in the root, whose /proc and /dev are this
# namespace's. Root's call binds /usr/local, /var/lib and /tmp into it, and
# once the test has mounted or unmounted under them (a read-only bind, a
# tmpfs, a file bound over a program) binds them afresh over the old binds.
# An old bind stays, so that a client started from it keeps its program's
# path in /proc, by which root's actions know it; only what was mounted
# under it goes, so that it holds no folder of the package busy. A caller
# who is not
# root (the test's setpriv) enters the root through a user namespace that
# maps only its own user and group, so it stays who it was.
nas_root_front() {
  local sh_real d
  for d in /proc /dev; do mount --rbind "$d" "$nas_root$d" || exit 1; done
  cp -a "$nas_root/etc" "$work/root-etc" && mount --bind "$work/root-etc" "$nas_root/etc" || exit 1
  sh_real=$(readlink -f /bin/sh)
  : >"$work/sh"
  mount --bind "$sh_real" "$work/sh" || exit 1
  sed -e "s|@SH@|$work/sh|" -e "s|@ROOT@|$nas_root|" -e "s|@INIT@|$prefix/init|" -e "s|@MOUNTS@|$work/root.mounts|" \
    -e "s|@NAS_SHELL@|$work/nas-shell|" \
    >"$work/sh-front" <<'FRONT'
#!@SH@
case ${1-} in
  '' | -*) ;;
  *)
    case $(readlink -f -- "$1" 2>/dev/null) in
      @INIT@/* | @NAS_SHELL@/*)
        root=@ROOT@ wd=/
        [ ! -d "$root$PWD" ] || wd=$PWD
        if [ "$(id -u)" -ne 0 ]; then
          exec unshare --map-user="$(id -u)" --map-group="$(id -g)" --root="$root" --wd="$wd" /bin/sh "$@"
        fi
        {
          flock 9
          mounts=$(awk '$5 ~ /^\/(usr\/local|var\/lib|tmp)(\/|$)/ { print $1, $4, $5, $6 }' /proc/self/mountinfo)
          if [ "$mounts" != "$(cat @MOUNTS@)" ]; then
            for d in /usr/local /var/lib /tmp; do
              awk -v top="$root$d/" 'index($5, top) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
                while read -r mount; do umount -l "$mount" 2>/dev/null; done
              mount --rbind "$d" "$root$d" || exit 125
            done
            printf '%s' "$mounts" >@MOUNTS@
          fi
        } 9>>@MOUNTS@
        exec unshare --root="$root" --wd="$wd" /bin/sh "$@"
        ;;
    esac
    ;;
esac
exec @SH@ "$@"
FRONT
  chmod 755 "$work/sh-front"
  mount --bind "$work/sh-front" "$sh_real" || exit 1
}

# The settings that a fix may export or unset.
nas_settings=(ORVANE_WEB_USER ORVANE_WEB_GROUP ONDREL_HOME ONDREL_PROGRAM ONDREL_USER NAS_SESSION_STORE ORVANE_UPGRADE_WAIT)
nas_shell() {
  local dir=$work/nas-shell name status
  mkdir -p "$dir"
  { printf '%s\n' "$1"; echo 'status=$?'; echo "env >$dir/env"; echo 'exit $status'; } >"$dir/fix.sh"
  /bin/sh "$dir/fix.sh"
  status=$?
  for name in "${nas_settings[@]}"; do
    if grep -q "^$name=" "$dir/env"; then export "$name=$(sed -n "s/^$name=//p" "$dir/env")"; else unset "$name"; fi
  done
  return "$status"
}

nas_serve() {
  local port=18080 attempt
  for attempt in $(seq 20); do
    while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
    "$source_dir/scripts/web-server-conf.sh" --package "$prefix" --state "$work/web" --port "$port" \
      --user "$web_user" --group "$web_user" --env LD_LIBRARY_PATH=/usr/local/lib >"$work/lighttpd.conf" || exit 1
    rm -f "$work/web/log/lighttpd-error.log"
    /usr/sbin/lighttpd -D -f "$work/lighttpd.conf" &
    lighttpd_pid=$!
    # Its log says when it listens; a server that could not bind the port
    # (another test took it first) ends, and the next port is tried.
    for _ in $(seq 200); do
      grep -q 'server started' "$work/web/log/lighttpd-error.log" 2>/dev/null && break 2
      kill -0 "$lighttpd_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$lighttpd_pid" 2>/dev/null; wait "$lighttpd_pid" 2>/dev/null
    lighttpd_pid=
    port=$((port + 1))
    if [ "$attempt" -eq 20 ]; then
      echo "lighttpd did not start on 20 ports; its last log:" >&2
      cat "$work/web/log/lighttpd-error.log" >&2 2>/dev/null
      exit 1
    fi
  done
  base=http://127.0.0.1:$port
  url=$base/orvane/cgi-bin/orvane
}

act() { curl -s --max-time 30 --data "sid=$token&act=$1" "$url"; }

nas_open() {
  nas_install
  token=$(/usr/local/bin/nas-session create --user admin)
  "$init" start || exit 1
  nas_serve
  act get_information >/dev/null
}

as_web=(setpriv --reuid="$web_user" --regid="$web_user" --init-groups --)
as_web() { "${as_web[@]}" "$@"; }
ctl() { /usr/local/bin/ondrelctl "$@" >/dev/null; }

# The clients of this mount namespace (other tests run side by side).
clients() {
  local n=0 ns pid
  ns=$(readlink /proc/self/ns/mnt)
  for pid in $(pgrep -x ondreld); do [ "$(readlink "/proc/$pid/ns/mnt" 2>/dev/null)" = "$ns" ] && n=$((n + 1)); done
  echo "$n"
}

# mode_of PATH: "MODE USER GROUP", as stat prints them.
mode_of() { stat -c '%a %U %G' "$1"; }
