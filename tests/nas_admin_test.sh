#!/usr/bin/env bash
# The administrator's actions of the init script on an installed package,
# inside a private mount namespace (tests/support/nas_setup.sh):
#   check      a table of broken installs, one row per condition: check
#              names the problem, with a fix that works when pasted, and
#              changes nothing; and what looks odd but works raises no alarm
# (upgrade and uninstall: tests/nas_upgrade_test.sh)
#   nas_admin_test.sh BUILD_DIR PREFIX AREA
# AREA is one of web, programs, files, settings, session and client: the
# rows of that part of check run on an install of their own, so that the
# areas run side by side.
source "$(dirname "$0")/support/nas_setup.sh"
area=${3:?an area: web, programs, files, settings, session or client}
case $area in web | programs | files | settings | session | client) ;; *) echo "no area $area" >&2; exit 2 ;; esac
nas_open


# Everything that check could change: each path's type, mode, owners, size,
# time and, for a file, its contents. The two folders that check probes by
# making and removing a file in them (etc/ and the client's home) keep all
# but their modification time.
snapshot() {
  find "$prefix" /var/lib /usr/local -printf '%p %y %m %u %g %s %T@\n' |
    sed -e "s|^\($prefix/etc d .*\) [0-9.]*$|\1|" -e "s|^\($client_home d .*\) [0-9.]*$|\1|" | sort
  find "$prefix" /var/lib /usr/local -type f -exec sha256sum {} + | sort
}
# unchanged: the snapshots before and after check are the same; shows what
# changed when not.
unchanged() { cmp -s "$work/before" "$work/after" && return 0; diff "$work/before" "$work/after" | head -n 20; return 1; }
# check's lines: its problems, and its notes, which say what it looked at.
problems() { grep -v '^orvane: note: ' "$1"; }
# every_line_has_a_fix FILE: each problem of FILE names its fix.
every_line_has_a_fix() { ! problems "$1" | grep -v '; fix: '; }
# no_fix_twice FILE: no two problems of FILE print the same fix, so that
# pasting every fix does each thing once.
no_fix_twice() { ! problems "$1" | sed -n 's/^.*; fix: //p' | grep -v '^#' | sed 's/ # .*//' | sort | uniq -d | grep .; }
# Plain text: no control character (a tab, say) and no empty "()".
plain_text() { ! LC_ALL=C grep -n -e '[[:cntrl:]]' -e '()' "$1"; }
# says TEXT FILE: FILE holds TEXT; shows FILE when not.
says() { grep -qF -- "$1" "$2" && return 0; sed 's/^/  got: /' "$2"; return 1; }
# status_is WANT GOT FILE: the status is WANT; shows FILE when not.
status_is() { [ "$1" = "$2" ] && return 0; echo "  exit status $2, expected $1"; sed 's/^/  got: /' "$3"; return 1; }
# run_check: check, bounded so that a probe that hangs fails the test.
run_check() { timeout 60 "$init" check; }
# checked_after_break NAME: break_NAME, then check, its lines in
# $work/out and its exit status in status, with the snapshots before and
# after it.
checked_after_break() {
  local failed=$failures
  "break_$1" >/dev/null
  # A set-up that was not ready failed a check that says so (ready): the
  # row has nothing to judge.
  [ "$failures" -eq "$failed" ] || return 1
  snapshot >"$work/before"
  run_check >"$work/out"
  status=$?
  snapshot >"$work/after"
}
# apply_fixes FILE: pastes each problem's fix into the NAS's shell (the
# busybox root's, when the suite runs in one), in order, as the
# administrator would; ARCHIVE stands for the package's archive.
apply_fixes() {
  local line fix
  while IFS= read -r line; do
    fix=${line#*; fix: }
    fix=${fix//ARCHIVE/$archive}
    # A fix that would change this machine's users or groups is not pasted:
    # the test's namespace shares them with the machine.
    case $fix in
      usermod* | gpasswd* | groupmod* | useradd* | groupadd*) echo "  not pasted, it changes this machine's users: $fix"; continue ;;
    esac
    echo "  fix: $fix"
    nas_shell "$fix" >/dev/null 2>&1
  done < <(problems "$1")
}

run_check >"$work/out"
check "a sound install: check exits 0" same "$?" 0
check "a sound install: check says so in its last line" same "$(tail -n 1 "$work/out")" "orvane: no problem found"
if [ "$area" = web ]; then
  # The web server's user comes from the settings only, whatever runs.
  check "a sound install: check names the web server's user it probed as, and why" \
    grep -qxF "orvane: note: probed as the web server's user $web_user, the platform's default ($init setup ORVANE_WEB_USER=USER keeps another)" "$work/out"
  # A web server of that user runs: its own credentials are the probes'.
  check "a sound install: check probes with the running web server's credentials" \
    grep -qxF "orvane: note: probed with the credentials of the running lighttpd (pid $lighttpd_pid): user $web_user, groups $web_user" "$work/out"
  ORVANE_WEB_USER=$web_user run_check >"$work/out"
  check "ORVANE_WEB_USER set: check names it as the reason" \
    grep -qxF "orvane: note: probed as the web server's user $web_user, which ORVANE_WEB_USER names" "$work/out"
  check "check run by an ordinary user: exits 2" expect_exit 2 setpriv --reuid=nobody --regid=nogroup --clear-groups "$init" check 2>/dev/null
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$init" check 2>"$work/err" >/dev/null
  check "check run by an ordinary user: says that it needs root" grep -qF 'orvane: check needs root' "$work/err"
  # A web server of another local user is noted, and no fix acts on that
  # user: not when the settings are sound, nor when they name no user.
  cp /bin/sleep "$work/httpd"
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/httpd" 60 &
  httpd_pid=$!
  named_httpd() { [ "$(cat "/proc/$httpd_pid/comm" 2>/dev/null)" = httpd ]; }
  ready "an httpd of another user" 20 named_httpd
  run_check >"$work/out"
  check "an httpd of another user: check exits 0" status_is 0 "$?" "$work/out"
  check "an httpd of another user: noted with its user" \
    says "orvane: note: a running httpd (pid $httpd_pid) runs as nobody, not as the web server's user $web_user" "$work/out"
  check "an httpd of another user: no usermod fix" expect_exit 1 grep -q usermod "$work/out"
  ORVANE_WEB_USER=nosuchuser run_check >"$work/out"
  check "an httpd of another user, no user set up: check exits 1" same "$?" 1
  check "an httpd of another user, no user set up: no fix names that user" expect_exit 1 grep -q '; fix: .*nobody' "$work/out"
  check "an httpd of another user, no user set up: the first line names the shell's setting, with its unset" \
    grep -q "^orvane: there is no user nosuchuser (ORVANE_WEB_USER, from the environment); the running lighttpd (pid $lighttpd_pid) serves orvane as $web_user .*; fix: unset ORVANE_WEB_USER #" <(head -n 1 "$work/out")
  kill "$httpd_pid"; wait "$httpd_pid" 2>/dev/null
  # With no web server of its user running, check probes with the groups
  # that the group file gives that user, and says so.
  kill "$lighttpd_pid"; wait "$lighttpd_pid" 2>/dev/null; lighttpd_pid=
  run_check >"$work/out"
  check "no web server running: check exits 0" status_is 0 "$?" "$work/out"
  check "no web server running: a note says where the groups came from" grep -qxF \
    "orvane: note: no web server runs here as $web_user, so check probed with the groups that the group file gives $web_user: $web_user" "$work/out"
  nas_serve
fi

# One row per broken condition: break_ROW makes it; check must exit 1 and
# print the row's text (and never its unwanted text). In a "fix" row the
# test then pastes every printed fix and check must exit 0; clean_ROW, when
# there is one, removes what the test itself set up. In a "mend" row the fix
# is a remark or needs what a test cannot give (another archive, freed
# space, a repaired platform), and mend_ROW undoes the break.
# What the loader loads for orvane, as it lists it itself.
json_c_found() { LD_TRACE_LOADED_OBJECTS=1 "$prefix/web/cgi-bin/orvane" | awk '$1 == "libjson-c.so.5" && $3 ~ /^\// { print $3 }'; }
json_c=$(readlink -f "$(json_c_found)")
break_json_c_broken() { mount --bind /dev/null "$json_c"; }
mend_json_c_broken() { umount "$json_c"; }
# Each folder where the loader finds json-c (the package's lib/, the
# system's) is covered by a folder of links to all its other files, made
# before it covers the folder (the tools that make it may need the folder).
hidden=()
break_json_c_missing() {
  local found folder entry n=0
  while found=$(json_c_found) && [ -n "$found" ] && [ $n -lt 3 ]; do
    n=$((n + 1))
    folder=$(dirname "$(readlink -f "$found")")
    mkdir -p "$work/hidden$n" "$work/links$n"
    mount --bind "$folder" "$work/hidden$n"
    for entry in "$work/hidden$n"/*; do
      case ${entry##*/} in libjson-c.so*) ;; *) ln -s "$entry" "$work/links$n/" ;; esac
    done
    mount --bind "$work/links$n" "$folder"
    hidden+=("$folder")
  done
}
mend_json_c_missing() {
  local n=0 folder
  for folder in "${hidden[@]}"; do n=$((n + 1)); umount "$folder" && umount "$work/hidden$n"; done
  hidden=()
}
break_json_c_truncated() { truncate -s 4096 "$prefix/lib/libjson-c.so.5"; }
break_platform_library() { mv /usr/local/lib/libondrel.so.1 "$work/"; }
mend_platform_library() { mv "$work/libondrel.so.1" /usr/local/lib/; }
# INFO as the package's archive writes it; the test keeps the real one aside.
write_info() {
  [ -e "$prefix/INFO" ] && [ ! -e "$work/INFO.real" ] && mv "$prefix/INFO" "$work/INFO.real"
  printf '%s\n' "$@" >"$prefix/INFO"
}
restore_info() { rm -f "$prefix/INFO"; [ ! -e "$work/INFO.real" ] || mv "$work/INFO.real" "$prefix/INFO"; }
break_old_c_library() { write_info 'name = orvane' 'min_glibc = 99.1'; }
mend_old_c_library() { restore_info; }
# An INFO of another architecture than the programs'.
built_arch=$(sed -n 's/^arch = //p' "$prefix/INFO")
other_arch=aarch64
[ "$built_arch" != aarch64 ] || other_arch=armhf
break_other_arch() { write_info 'name = orvane' "arch = $other_arch"; }
clean_other_arch() { rm -f "$work/INFO.real"; }
break_changed_file() { write_info 'name = orvane' "sha256 bin/orvaneservice = $(printf '0%.0s' $(seq 64))"; }
clean_changed_file() { rm -f "$work/INFO.real"; }
break_no_info_no_cgi() { mv "$prefix/INFO" "$work/INFO.real"; mv "$prefix/web/cgi-bin/orvane" "$work/orvane.aside"; }
clean_no_info_no_cgi() { rm -f "$work/INFO.real" "$work/orvane.aside"; }
break_no_info_text_service() {
  mv "$prefix/INFO" "$work/INFO.real"
  printf '#!/bin/sh\nexit 0\n' >"$prefix/bin/orvaneservice.new"
  chmod 0755 "$prefix/bin/orvaneservice.new"
  mv "$prefix/bin/orvaneservice" "$work/orvaneservice.aside"
  mv "$prefix/bin/orvaneservice.new" "$prefix/bin/orvaneservice"
}
clean_no_info_text_service() { rm -f "$work/INFO.real" "$work/orvaneservice.aside"; }
# What as_web plants, as the web server's user, which may write etc/ and
# the client's home: what an attacker with that user would put where root
# looks.
break_etc_mode() { chgrp root "$prefix/etc"; chmod 00755 "$prefix/etc"; }
break_etc_missing() { mv "$prefix/etc" "$work/etc.aside"; }
clean_etc_missing() { rm -rf "$prefix/etc"; mv "$work/etc.aside" "$prefix/etc"; }
# An ACL that denies the web server's user what the mode gives its group.
break_etc_acl() { setfacl -m "u:$web_user:r-x" "$prefix/etc"; }
# The settings file root's, with an ACL that denies the web server's user.
break_conf_acl() { chown root "$prefix/etc/orvane.conf"; setfacl -m "u:$web_user:---" "$prefix/etc/orvane.conf"; }
# etc/ on a tmpfs of 64 KiB, filled to leave FREE KiB.
fill_etc() {
  cp -a "$prefix/etc" "$work/etc"
  mount -t tmpfs -o size=64k,mode=2775,gid="$(getent group "$web_user" | cut -d: -f3)" tmpfs "$prefix/etc"
  cp -a "$work/etc/." "$prefix/etc/"
  dd if=/dev/zero of="$prefix/etc/.filler" bs=4k count=$((($(df -Pk "$prefix/etc" | awk 'NR == 2 { print $4 }') - $1) / 4)) 2>/dev/null
}
break_etc_full() { fill_etc 0; }
mend_etc_full() { umount "$prefix/etc"; rm -rf "$work/etc"; }
# A read-only bind mount over a folder; its fix remounts it writable.
read_only() { mount --bind "$1" "$1" && mount -o remount,ro,bind "$1"; }
break_etc_read_only() { read_only "$prefix/etc"; }
clean_etc_read_only() { umount "$prefix/etc"; }
break_home_read_only() { read_only "$client_home"; }
clean_home_read_only() { umount -l "$client_home"; }
break_conf_mode() { chown root:root "$prefix/etc/orvane.conf"; chmod 0644 "$prefix/etc/orvane.conf"; }
# The user's settings put aside, and put back once the fix made new ones.
keep_conf() { mv "$prefix/etc/orvane.conf" "$work/orvane.conf"; }
restore_conf() { rm -rf "$prefix/etc/orvane.conf"; mv "$work/orvane.conf" "$prefix/etc/"; }
break_conf_missing() { keep_conf; }
clean_conf_missing() { restore_conf; }
break_conf_folder() { keep_conf; mkdir "$prefix/etc/orvane.conf"; touch "$prefix/etc/orvane.conf/x"; }
clean_conf_folder() { restore_conf; }
break_conf_link() { keep_conf; as_web ln -s /etc/shadow "$prefix/etc/orvane.conf"; }
clean_conf_link() { restore_conf; }
break_conf_fifo() { keep_conf; as_web mkfifo "$prefix/etc/orvane.conf"; }
clean_conf_fifo() { restore_conf; }
break_tmp_fifo() { as_web mkfifo "$prefix/etc/.orvane.conf.tmp"; }
# The setting's line taken out of the file, or its value emptied, in
# place (the file keeps its owner, group and mode).
conf_without() { grep -v '^register activate key' "$prefix/etc/orvane.conf" >"$work/conf.new"; printf '%s' "$1" >>"$work/conf.new"; cat "$work/conf.new" >"$prefix/etc/orvane.conf"; }
break_conf_line_missing() { conf_without ''; }
break_conf_value_empty() { conf_without $'register activate key =\n'; }
break_conf_empty() { : >"$prefix/etc/orvane.conf"; }
break_lock_link() { as_web ln -sfn /etc/shadow "$prefix/etc/orvane.conf.lock"; }
break_no_web_user() { export ORVANE_WEB_USER=nosuchuser; }
clean_no_web_user() { unset ORVANE_WEB_USER; }
break_web_user_outside() { export ORVANE_WEB_USER=nobody; }
clean_web_user_outside() { unset ORVANE_WEB_USER; }
break_group_outside() { export ORVANE_WEB_GROUP=nogroup; }
clean_group_outside() { unset ORVANE_WEB_GROUP; }
# With no web server running, the group file says who is in the group. Its
# fix gives nobody the group: on this machine the test leaves that alone
# (mend); in a busybox root, whose /etc is the test's copy, it pastes it
# (fix), then puts the group file back.
break_web_user_outside_no_server() {
  kill "$lighttpd_pid"; wait "$lighttpd_pid" 2>/dev/null; lighttpd_pid=
  export ORVANE_WEB_USER=nobody
  [ -z "$nas_root" ] || cp -p "$nas_root/etc/group" "$work/group"
}
mend_web_user_outside_no_server() { unset ORVANE_WEB_USER; nas_serve; }
clean_web_user_outside_no_server() { cat "$work/group" >"$nas_root/etc/group"; mend_web_user_outside_no_server; }
# The client still runs as the user that it started as, which check then
# names: the fix mended what it was for, the group.
fixed_web_user_outside_no_server() {
  ! grep -F "is not in group" "$1" && grep -qx "$web_user:x:33:nobody" "$nas_root/etc/group"
}
break_no_web_group() { export ORVANE_WEB_GROUP=nosuchgroup; }
clean_no_web_group() { unset ORVANE_WEB_GROUP; }
break_store_missing() { mv "$store" /var/lib/store.aside; }
clean_store_missing() { rm -rf "$store"; mv /var/lib/store.aside "$store"; }
break_store_group() { chgrp root "$store"; }
break_store_open() { chmod 0770 "$store"; }
break_store_owner() { chown nobody "$store"; }
session_file() { find "$store" -mindepth 1 -maxdepth 1 -type f -print -quit; }
break_session_owner() { chown nobody "$(session_file)"; }
break_session_unreadable() { chmod 0600 "$(session_file)"; }
break_session_writable() { chmod 0660 "$(session_file)"; }
# A store of the web server's own user, which that user may write.
break_session_unreadable_own_store() { chown "$web_user" "$store"; chmod 0600 "$(session_file)"; }
clean_session_unreadable_own_store() { chown root "$store" "$(session_file)"; chmod 0640 "$(session_file)"; }
break_home_group() { chgrp root "$client_home"; }
break_home_mode() { chmod 00700 "$client_home"; }
break_no_program() { export ONDREL_PROGRAM=/usr/local/libexec/ondrel/none; }
clean_no_program() { unset ONDREL_PROGRAM; }
install -m 0644 /usr/local/libexec/ondrel/ondreld "$work/ondreld"
break_program_not_executable() { export ONDREL_PROGRAM=$work/ondreld; }
# The fix's restart started a client of the copy, which is no client of
# the installed program: the client of that one takes its place.
clean_program_not_executable() { unset ONDREL_PROGRAM; chmod 0644 "$work/ondreld"; "$init" restart 2>/dev/null; }
break_relative_setting() { export ONDREL_HOME=var/lib/ondrel; }
clean_relative_setting() { unset ONDREL_HOME; }
# A relative value with a terminal escape and a forged fix on a line of
# its own: quoted, never raw.
break_relative_forged() { export ONDREL_HOME=$'x\e[2J\n; fix: chmod 4755 /bin/bash'; }
clean_relative_forged() { unset ONDREL_HOME; }
# A home whose socket path is 108 bytes, one over the limit.
long_home=/var/lib/$(printf 'h%.0s' $(seq $((108 - 21))))
break_socket_path_long() { export ONDREL_HOME=$long_home; }
clean_socket_path_long() { unset ONDREL_HOME; }
# The client's log, kept aside and put back, so an old line added for a
# row never outlives it.
keep_log() { cp -a "$client_home/ondrel.log" "$work/ondrel.log" 2>/dev/null || : >"$work/ondrel.log"; }
restore_log() { cat "$work/ondrel.log" >"$client_home/ondrel.log"; }
break_old_log_dated() {
  "$init" stop; keep_log
  echo '2026-01-01T00:00:00Z ondreld: cannot listen on the socket: Permission denied' >>"$client_home/ondrel.log"
}
clean_old_log_dated() { restore_log; }
# A last line full of terminal escape sequences, and one of 64 KiB: quoted
# without the sequences, and cut at a readable length.
break_log_escapes() {
  "$init" stop; keep_log
  printf '2026-01-01T00:00:00Z ondreld: \033[2J\033]0;owned\007license \033[31mcorrupt\033[0m\n' >>"$client_home/ondrel.log"
}
clean_log_escapes() { restore_log; }
break_log_long() { "$init" stop; keep_log; { head -c 65536 /dev/zero | tr '\0' a; echo; } >>"$client_home/ondrel.log"; }
clean_log_long() { restore_log; }
long_a=$(printf 'a%.0s' $(seq 300))
# An undated line from long ago, while the cause today is a missing program.
break_old_log_no_program() {
  "$init" stop; keep_log
  echo 'ondreld: cannot listen on the socket: Permission denied' >>"$client_home/ondrel.log"
  touch -d 2026-01-01T00:00:00Z "$client_home/ondrel.log"
  export ONDREL_PROGRAM=/usr/local/libexec/ondrel/none
}
clean_old_log_no_program() { restore_log; unset ONDREL_PROGRAM; }
# Hung long enough to outlast the snapshot and check's 3-second probe on a
# busy machine.
break_client_hung() { ctl hang 10; }
# The home deleted under the running client, which goes on running.
break_home_deleted() { rm -rf "$client_home"; }
break_log_link() { keep_log; as_web ln -sfn /etc/shadow "$client_home/ondrel.log"; }
clean_log_link() { restore_log; }
break_state_fifo() { cp -a "$client_home/state" "$work/state"; as_web rm -f "$client_home/state"; as_web mkfifo "$client_home/state"; }
clean_state_fifo() { rm -f "$work/state"; }
break_upgrade_left() { mkdir "$prefix/.upgrade-AbC123"; }
break_snippet_missing() { mv "$prefix/conf/lighttpd-orvane.conf" "$work/"; }
clean_snippet_missing() { rm -f "$work/lighttpd-orvane.conf"; }
break_nginx_snippet_missing() { mv "$prefix/conf/nginx-orvane.conf" "$work/"; }
clean_nginx_snippet_missing() { rm -f "$work/nginx-orvane.conf"; }
break_gate_missing() { mv "$prefix/conf/cgi-method-gate" "$work/"; }
clean_gate_missing() { rm -f "$work/cgi-method-gate"; }

# Folders of the package as `tar xzf` of an archive without folder entries
# under umask 000 leaves them (init/ aside: tests/nas_attack_test.sh), and
# a file that its group may write: root's program names each. The package's
# folder and the one above it open to all: the init script names them, as
# it reads and runs nothing of the package then.
break_package_open() { chmod 0777 "${prefix%/*}" "$prefix"; }
# A link in the package that another user owns: its fix changes the
# link's own owner (chown -h), never what it points to.
break_foreign_link() {
  touch "$work/linked" && chown "$web_user" "$work/linked"
  ln -s "$work/linked" "$prefix/web/alias" && chown -h nobody "$prefix/web/alias"
}
fixed_foreign_link() {
  same "$(stat -c %U "$work/linked")" "$web_user" || return 1
  expect_exit 1 grep -qF "$prefix/web/alias" "$1"
}
clean_foreign_link() { rm -f "$prefix/web/alias" "$work/linked"; }
break_package_files_open() {
  find "$prefix" -mindepth 1 -path "$prefix/etc" -prune -o -path "$prefix/init" -prune -o -type d -exec chmod 0777 {} +
  chmod 0664 "$prefix/web/app.css"
}
# A listener that writes down each connection and what it is sent; with a
# user, it binds as root and listens as that user, whom the peer's
# credentials then name.
recorder_py='
import os, pwd, socket, sys
path, log = sys.argv[1], sys.argv[2]
out = open(log, "a", buffering=1)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
os.chmod(path, 0o777)
if len(sys.argv) > 3:
    user = pwd.getpwnam(sys.argv[3])
    os.setgroups([]); os.setgid(user.pw_gid); os.setuid(user.pw_uid)
s.listen(8)
print("listening", file=out)
while True:
    c, _ = s.accept()
    print("connection", file=out)
    c.settimeout(5)
    try:
        data = c.recv(4096)
        while data:
            print("got " + repr(data), file=out)
            data = c.recv(4096)
    except OSError:
        pass
    c.close()
'
recorder_pid=
# start_recorder SOCKET [USER]
start_recorder() {
  : >"$work/recorder.log"
  python3 -c "$recorder_py" "$1" "$work/recorder.log" ${2:+"$2"} &
  recorder_pid=$!
  ready "the socket's recorder" 20 grep -q listening "$work/recorder.log" || { stop_recorder; return 1; }
}
stop_recorder() { kill "$recorder_pid"; wait "$recorder_pid" 2>/dev/null; rm -f "$work/listener.sock"; }
sent_nothing() { ! grep '^got ' "$work/recorder.log"; }
# A link at the socket to a listener that anyone may reach: never followed.
break_socket_link() {
  start_recorder "$work/listener.sock"
  as_web ln -sfn "$work/listener.sock" "$client_home/ondrel.sock"
}
verify_socket_link() { sent_nothing; }
clean_socket_link() { stop_recorder; }
# A socket of another user in place of the client's: reached, and sent
# nothing once its server's credentials show.
break_socket_other_user() {
  start_recorder "$client_home/.planted.sock" nobody
  mv "$client_home/.planted.sock" "$client_home/ondrel.sock"
}
verify_socket_other_user() { sent_nothing && grep -q '^connection' "$work/recorder.log"; }
clean_socket_other_user() { stop_recorder; }

# The package's own faults that an owner meets: an empty program, the
# upgrades' lock of a wrong kind.
break_empty_service() { mv "$prefix/bin/orvaneservice" "$work/orvaneservice.aside"; : >"$prefix/bin/orvaneservice"; chmod 0755 "$prefix/bin/orvaneservice"; }
clean_empty_service() { rm -f "$work/orvaneservice.aside"; }
break_upgrade_lock_fifo() { rm -f "$prefix/.upgrade.lock"; mkfifo -m 600 "$prefix/.upgrade.lock"; }
break_upgrade_lock_folder() { rm -f "$prefix/.upgrade.lock"; mkdir "$prefix/.upgrade.lock"; }
# A number setting that is no number.
break_upgrade_wait_text() { export ORVANE_UPGRADE_WAIT=abc; }
clean_upgrade_wait_text() { unset ORVANE_UPGRADE_WAIT; }
# Another process holds the settings lock, as a hung writer would.
lock_holder=
break_settings_lock_held() {
  [ -e "$prefix/etc/orvane.conf.lock" ] || as_web touch "$prefix/etc/orvane.conf.lock"
  (exec 9<"$prefix/etc/orvane.conf.lock" && flock 9 && exec sleep 60) &
  lock_holder=$!
  held() { ! flock -n "$prefix/etc/orvane.conf.lock" true; }
  ready "the settings lock's holder" 20 held || { kill "$lock_holder"; wait "$lock_holder" 2>/dev/null; return 1; }
}
clean_settings_lock_held() { wait "$lock_holder" 2>/dev/null; }
# The lock held by flock(1) as the web server's user, which shares it
# with its child; and a holder stopped by a signal.
# Whatever the fix did, the clean ends them, so that none is left behind.
lock_child=
break_settings_lock_shared() {
  [ -e "$prefix/etc/orvane.conf.lock" ] || as_web touch "$prefix/etc/orvane.conf.lock"
  "${as_web[@]}" flock "$prefix/etc/orvane.conf.lock" sleep 120 &
  lock_holder=$!
  child_sleeps() { lock_child=$(pgrep -P "$lock_holder" -x sleep); }
  ready "flock's child under the settings lock" 20 child_sleeps || { kill "$lock_holder"; wait "$lock_holder" 2>/dev/null; return 1; }
}
clean_settings_lock_shared() { kill "$lock_child" "$lock_holder" 2>/dev/null; wait "$lock_holder" 2>/dev/null; }
break_settings_lock_stopped() { break_settings_lock_held && kill -STOP "$lock_holder"; }
clean_settings_lock_stopped() { kill "$lock_holder" 2>/dev/null; kill -CONT "$lock_holder" 2>/dev/null; wait "$lock_holder" 2>/dev/null; }
# The session store on a read-only mount; a relative store setting.
break_store_read_only() { read_only "$store"; }
clean_store_read_only() { umount "$store"; }
break_relative_store() { export NAS_SESSION_STORE=${store#/}; }
clean_relative_store() { unset NAS_SESSION_STORE; }
# A second web server that serves the package as another user than the
# web server's.
second_server_pid=
# It serves once it runs as nobody, which it becomes after it has bound its
# port; one that another test's server beat to the port ends, and the next
# port is tried.
serves_as_nobody() { [ "$(stat -c %U "/proc/$1" 2>/dev/null)" = nobody ] || ! kill -0 "$1" 2>/dev/null; }
break_second_web_server() {
  local port=18980 attempt
  for attempt in $(seq 20); do
    port=$(free_port "$port")
    "$source_dir/scripts/web-server-conf.sh" --package "$prefix" --state "$work/web2" --port "$port" \
      --user nobody --group nogroup >"$work/lighttpd2.conf"
    /usr/sbin/lighttpd -D -f "$work/lighttpd2.conf" 2>/dev/null &
    second_server_pid=$!
    wait_for 5 serves_as_nobody "$second_server_pid"
    kill -0 "$second_server_pid" 2>/dev/null && return
    wait "$second_server_pid" 2>/dev/null
    port=$((port + 1))
  done
  check "a second lighttpd as nobody not ready on any of 20 ports" false >&2
  return 1
}
mend_second_web_server() { kill "$second_server_pid"; wait "$second_server_pid" 2>/dev/null; }
# The same with Apache, whose children serve as nobody, and with a busybox
# httpd that reads the package's configuration.
free_port() {
  local port=$1
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
  echo "$port"
}
# A port that another test takes between free_port and the bind ends
# Apache at once: the next port is tried.
break_second_apache() {
  local port=18990 attempt
  child_as_nobody() { pgrep -u nobody -P "$second_server_pid" >/dev/null; }
  up_or_ended() { child_as_nobody || ! kill -0 "$second_server_pid" 2>/dev/null; }
  for attempt in $(seq 20); do
    port=$(free_port "$port")
    "$source_dir/scripts/web-server-conf.sh" --server apache2 --package "$prefix" --state "$work/apache2" \
      --port "$port" --user nobody --group nogroup >"$work/apache2.conf"
    # A session of its own: Apache ends its whole process group as it stops.
    setsid /usr/sbin/apache2 -f "$work/apache2.conf" -DFOREGROUND &
    second_server_pid=$!
    ready "Apache's children as nobody" 20 up_or_ended || { mend_second_web_server; return 1; }
    child_as_nobody && return
    wait "$second_server_pid" 2>/dev/null
    port=$((port + 1))
  done
  check "a second Apache as nobody not ready on any of 20 ports" false >&2
  return 1
}
skip_second_apache() { [ ! -x /usr/sbin/apache2 ] && echo "/usr/sbin/apache2 is not installed (scripts/install-deps.sh installs it)"; }
mend_second_apache() { mend_second_web_server; }
# busybox httpd as "busybox httpd", or through a link named httpd.
break_second_busybox() {
  "$source_dir/scripts/web-server-conf.sh" --server busybox --package "$prefix" --state "$work/busybox" \
    --port 0 >/dev/null
  local httpd=("$@")
  [ $# -gt 0 ] || httpd=(busybox httpd)
  "${httpd[@]}" -f -p "127.0.0.1:$(free_port 19000)" -u nobody:nogroup -h "$work/busybox/www" \
    -c "$prefix/conf/busybox-httpd.conf" &
  second_server_pid=$!
  runs_as_nobody() { [ "$(stat -c %U "/proc/$second_server_pid" 2>/dev/null)" = nobody ]; }
  ready "busybox httpd as nobody" 20 runs_as_nobody || { mend_second_web_server; return 1; }
}
mend_second_busybox() { mend_second_web_server; }
break_second_busybox_link() {
  mkdir -p "$work/bin"
  ln -sfn "$(command -v busybox)" "$work/bin/httpd"
  break_second_busybox "$work/bin/httpd"
}
mend_second_busybox_link() { mend_second_web_server; }
# A client program that ends at once with a message of its own.
printf '#!/bin/sh\necho "ondreld: this build of the client is broken" >&2\nexit 1\n' >"$work/ends-at-once"
chmod 0755 "$work/ends-at-once"
break_program_ends_at_once() { "$init" stop; export ONDREL_PROGRAM=$work/ends-at-once; "$init" start 2>/dev/null; }
clean_program_ends_at_once() { unset ONDREL_PROGRAM; }
# The platform's client program, broken in place, ended at once; then
# mended in place: check's fix is the start that proves it.
client_program=/usr/local/libexec/ondrel/ondreld
break_program_mended() {
  "$init" stop; cp -a "$client_program" "$work/ondreld.real"; cp "$work/ends-at-once" "$client_program"
  "$init" start 2>/dev/null
  sleep 1.1; cp "$work/ondreld.real" "$client_program"
}
clean_program_mended() { rm -f "$work/ondreld.real"; }
# A client killed, which no one asked to stop.
break_client_killed() { local pid; pid=$(cat "$client_home/ondrel.pid"); kill -KILL "$pid"; tail --pid="$pid" -f /dev/null; }
# The file system of the client's home (the tmpfs at /var/lib) cut to
# leave FREE KiB while the client runs.
fill_var_lib() {
  local used
  used=$(df -Pk /var/lib | awk 'NR == 2 { print $3 }')
  mount -o remount,size=$((used + 256))k /var/lib
  dd if=/dev/zero of=/var/lib/.filler bs=4k count=$((($(df -Pk /var/lib | awk 'NR == 2 { print $4 }') - $1) / 4)) 2>/dev/null
}
mend_var_lib() { rm -f /var/lib/.filler; mount -o remount,size=50% /var/lib; }
break_home_full() { fill_var_lib 0; }
mend_home_full() { mend_var_lib; }

# The trusted keys file damaged: each mended by the upgrade that check
# names, which checks the archive with the keys that the installed INFO
# names.
keys=$prefix/conf/trusted-keys
break_keys_missing() { rm "$keys"; }
break_keys_spoiled() { sed -i '2s/^RW/XX/' "$keys"; }
break_keys_line_added() { echo 'untrusted comment: a key of someone else' >>"$keys"; }
break_keys_folder() { rm "$keys"; mkdir "$keys"; touch "$keys/x"; }
# Root's own program: missing, not executable, cut short, another
# machine's (its e_machine, 2 bytes at 18: aarch64's, or x86_64's on
# aarch64).
admin=$prefix/init/orvaneadmin
foreign_machine='\267\000' foreign_name=aarch64
[ "$built_arch" != aarch64 ] || { foreign_machine='\076\000' foreign_name=x86_64; }
break_admin_missing() { rm "$admin"; }
break_admin_not_executable() { chmod 0644 "$admin"; }
break_admin_truncated() { truncate -s 8192 "$admin"; }
break_admin_cut_in_header() { truncate -s 10 "$admin"; }
break_admin_other_arch() { printf "$foreign_machine" | dd of="$admin" bs=1 seek=18 conv=notrunc 2>/dev/null; }
# The release record written by hand over a signed install, with the
# installed INFO's digest: a key that the package does not trust, another
# version than INFO's; and the same after upgrade --unsigned.
record=$prefix/web/release.txt
forge_record() {
  printf 'signature: key %s\ntrusted comment: %s\ninfo sha256: %s\n' "$1" "$2" "$(sha256sum "$prefix/INFO" | cut -d' ' -f1)" >"$record"
}
break_record_other_key() { "$init" upgrade "$archive"; forge_record 1234567890ABCDEF "orvane 9.9.9 official"; }
break_record_other_key_unsigned() { "$init" upgrade --unsigned "$archive"; forge_record 1234567890ABCDEF "orvane 9.9.9 official"; }
break_record_other_version() {
  "$init" upgrade "$archive"
  forge_record "$(sed -n 's/^signature: key //p' "$record")" "orvane 9.9.9 official"
}
record_fix="so the record is not what an upgrade wrote, and the app's page calls the install unsigned; fix: $init upgrade ARCHIVE"
admin_fix="so the package cannot be run; fix: tar xzf ARCHIVE -C / # ARCHIVE: the package's archive, ${archive##*/}"

# The fix that puts nobody into the web group: usermod where the NAS has
# it (this machine), else a sed of the group's line (the busybox roots).
if [ -z "$nas_root" ]; then
  join_fix="usermod -a -G $web_user nobody # then restart the web server"
else
  join_fix="sed -i 's/^$web_user:x:33:\$/$web_user:x:33:nobody/' /etc/group # adds nobody to the line of group $web_user"
fi
# area|name|fix, mend or rootfix (fix in a busybox root, mend elsewhere)|text check prints|text it must not print
rows=(
  "programs|json_c_missing|mend|web/cgi-bin/orvane cannot start: it needs libjson-c.so.5, which is not on this NAS; fix: $init upgrade ARCHIVE|loader"
  "programs|json_c_broken|mend|web/cgi-bin/orvane cannot start (\"/|loader"
  "programs|json_c_broken|mend|libjson-c.so.5: file too short\"); fix: $init upgrade ARCHIVE"
  "programs|json_c_truncated|fix|web/cgi-bin/orvane cannot start|install it on the NAS"
  "programs|json_c_truncated|fix|web/cgi-bin/orvane cannot start|loader"
  "programs|json_c_truncated|fix|; fix: $init upgrade ARCHIVE # reinstalls the package"
  "programs|json_c_truncated|fix|lib/libjson-c.so.5 cannot be used: it crashes as soon as it is loaded, so the file is damaged|exit status"
  "programs|json_c_truncated|fix|web/cgi-bin/orvane cannot start: it crashes as soon as it is loaded, so it or a library it loads is damaged|exit status"
  "programs|platform_library|mend|web/cgi-bin/orvane cannot start: it needs libondrel.so.1"
  "programs|old_c_library|mend|the package needs C library 99.1, the NAS has "
  "programs|other_arch|fix|web/cgi-bin/orvane is built for $built_arch, not for $other_arch (the package's INFO names)"
  "programs|no_info_no_cgi|fix|web/cgi-bin/orvane is missing, so every request gets an HTTP error"
  "programs|no_info_no_cgi|fix|the package has no INFO, so check could not compare its files"
  "programs|no_info_text_service|fix|bin/orvaneservice is a text file, not a program|ELF"
  "files|keys_missing|fix|conf/trusted-keys is missing or differs from the package's INFO; fix: $init upgrade ARCHIVE"
  "files|keys_spoiled|fix|conf/trusted-keys is missing or differs from the package's INFO; fix: $init upgrade ARCHIVE"
  "files|keys_line_added|fix|conf/trusted-keys is missing or differs from the package's INFO; fix: $init upgrade ARCHIVE"
  "files|keys_folder|fix|conf/trusted-keys is missing or differs from the package's INFO; fix: $init upgrade ARCHIVE"
  "programs|admin_missing|fix|$admin, root's program of the package, is missing, $admin_fix|reinstall the package"
  "programs|admin_not_executable|fix|$admin, root's program of the package, may not be run (it lost its mode 755), $admin_fix|missing"
  "programs|admin_truncated|fix|$admin, root's program of the package, is damaged (it differs from the package's INFO), $admin_fix|Segmentation"
  "programs|admin_cut_in_header|fix|$admin, root's program of the package, is damaged: it is no program any more, $admin_fix"
  "programs|admin_other_arch|fix|$admin, root's program of the package, is built for $foreign_name, not for this package's $built_arch, $admin_fix|Exec format"
  "files|record_other_key|fix|the release record $record says key 1234567890ABCDEF signed the installed package, but the package trusts no key 1234567890ABCDEF, $record_fix|signed by trusted key"
  "files|record_other_key_unsigned|fix|the release record $record says key 1234567890ABCDEF signed the installed package, but the package trusts no key 1234567890ABCDEF, $record_fix|signed by trusted key"
  "files|record_other_version|fix|says a signed release of version 9.9.9 was installed, but the installed package's INFO says 1.0.0, $record_fix|signed by trusted key"
  "files|changed_file|fix|bin/orvaneservice is missing or differs from the package's INFO"
  "files|upgrade_left|fix|an interrupted upgrade left $prefix/.upgrade-AbC123"
  "files|package_open|fix|orvane: ${prefix%/*} is drwxrwxrwx of uid 0, so others than root may have replaced what the package runs, and it was not run; fix: chmod go-w '${prefix%/*}' # then unpack the package's archive again"
  "files|package_open|fix|orvane: $prefix is drwxrwxrwx of uid 0, so others than root may have replaced what the package runs, and it was not run; fix: chmod go-w '$prefix' #"
  "files|package_files_open|fix|orvane: $prefix/web/lang is root:root 777, so others"
  "files|foreign_link|fix|orvane: $prefix/web/alias is nobody:root 777, so others than root may change what the package runs; fix: chown -h root $prefix/web/alias #"
  "files|package_files_open|fix|orvane: $prefix/web/app.css is root:root 664, so others than root may change what the package runs; fix: chmod go-w $prefix/web/app.css #"
  "settings|etc_mode|fix|$prefix/etc is root:root 755, so orvane may not rewrite its settings there"
  "settings|etc_missing|fix|$prefix/etc is missing, not a folder, so orvane has no settings"
  "settings|etc_acl|fix|$prefix/etc is root:$web_user 775 with an ACL, so orvane may not rewrite its settings there"
  "settings|etc_read_only|fix|$prefix/etc lies on a read-only mount ($prefix/etc), so orvane may not rewrite its settings there"
  "settings|etc_full|mend|the file system of $prefix/etc has 0 KiB free and a rewrite of its settings needs 8"
  "settings|conf_mode|fix|$prefix/etc/orvane.conf is root:root 644, so orvane may not rewrite it: a rewrite keeps its group root, which $web_user is not in; fix: $init start # gives the settings file the group $web_user, mode 0664|chgrp"
  "settings|conf_missing|fix|$prefix/etc/orvane.conf is missing"
  "settings|conf_line_missing|fix|$prefix/etc/orvane.conf has lost its setting \"register activate key\" (no line in [Setting], or an empty value), so orvane never sets it to TRUE while the client is bound: it turns only a stored FALSE into TRUE; fix: $init start #"
  "settings|conf_value_empty|fix|$prefix/etc/orvane.conf has lost its setting \"register activate key\""
  "settings|conf_empty|fix|$prefix/etc/orvane.conf has lost its setting \"register activate key\""
  "settings|conf_folder|fix|$prefix/etc/orvane.conf is a folder, not a regular file, so orvane refuses it"
  "settings|conf_folder|fix|; fix: rm -r $prefix/etc/orvane.conf && "
  "settings|conf_link|fix|$prefix/etc/orvane.conf is a symbolic link, not a regular file"
  "settings|conf_fifo|fix|$prefix/etc/orvane.conf is a FIFO, not a regular file"
  "settings|tmp_fifo|fix|$prefix/etc/.orvane.conf.tmp is a FIFO, not a regular file, so orvane cannot rewrite its settings and the setting stays stale; fix: rm -f $prefix/etc/.orvane.conf.tmp"
  "settings|lock_link|fix|$prefix/etc/orvane.conf.lock is a symbolic link, not a regular file, so orvane cannot rewrite its settings"
  "web|no_web_user|fix|there is no user nosuchuser"
  # This shell's settings against the running web server: the fix is the
  # shell's, never a usermod or chgrp that moves the install away from it.
  "web|web_user_outside|fix|the web server's user nobody (ORVANE_WEB_USER, from the environment) is not the user of the running lighttpd (pid |usermod"
  "web|web_user_outside|fix|; fix: unset ORVANE_WEB_USER # this shell's settings; the install's own are $web_user and $web_user|chgrp"
  "web|group_outside|fix|) runs without the web group nogroup (ORVANE_WEB_GROUP, from the environment)|usermod"
  "web|group_outside|fix|; fix: unset ORVANE_WEB_GROUP #|chgrp"
  "web|web_user_outside_no_server|rootfix|the web server's user nobody is not in group $web_user, so orvane may not use the package's files; fix: $join_fix"
  "web|no_web_group|fix|there is no group nosuchgroup"
  "web|snippet_missing|fix|the web server snippet $prefix/conf/lighttpd-orvane.conf is missing"
  "web|nginx_snippet_missing|fix|the web server snippet $prefix/conf/nginx-orvane.conf is missing, so nginx does not serve /orvane/"
  "web|gate_missing|fix|$prefix/conf/cgi-method-gate is missing or runs another program than $prefix/web/cgi-bin/orvane"
  "session|store_missing|fix|the session store $store is missing"
  "session|store_group|fix|the session store $store is root:root 750, so the web server cannot revive sessions"
  "session|store_open|fix|the session store $store is root:$web_user 770, and a store that others may write is refused"
  "session|store_owner|fix|the session store $store belongs to nobody, and the web server takes a store only from root or its own user $web_user"
  "session|session_owner|fix|(nobody:$web_user 640) belongs to neither root nor the web server's user $web_user, so the web server refuses it"
  "session|session_unreadable|fix|(root:$web_user 600) cannot be read by the web server's user $web_user"
  "session|session_writable|fix|(root:$web_user 660) may be written by its group or others, so the web server refuses it, so that sign-in fails with \"Your NAS sign-in has expired\" (error 5000); fix: find $store -mindepth 1 -maxdepth 1 -type f -perm /022 -exec chmod g-w,o-w {} +"
  # In a store that the web server's user may write, the fix of a name
  # there follows no link swapped in: chown -h, never chmod.
  "session|session_unreadable_own_store|fix|(root:$web_user 600) cannot be read by the web server's user $web_user, so that sign-in fails with \"Your NAS sign-in has expired\" (error 5000); fix: find $store -mindepth 1 -maxdepth 1 -type f ! -user $web_user -exec chown -h $web_user {} +|chmod"
  "client|home_group|fix|the client's home $client_home is root:root 770, so orvane may not reach the client"
  "client|home_mode|fix|the client's home $client_home is root:$web_user 700, so orvane may not reach the client"
  "client|home_read_only|fix|the client's home $client_home lies on a read-only mount ($client_home), so the client cannot save its state"
  "client|no_program|fix|the download client is not installed at /usr/local/libexec/ondrel/none"
  "client|program_not_executable|fix|the download client $work/ondreld may not be run"
  "client|relative_setting|fix|ONDREL_HOME is var/lib/ondrel, not an absolute path|var/lib/ondrel is missing"
  "client|relative_forged|fix|ONDREL_HOME is \"x\\e[2J\\n; fix\\x3a chmod 4755 /bin/bash\", not an absolute path|fix: chmod"
  "client|socket_path_long|fix|the client's socket path $long_home/ondrel.sock is 108 bytes long, over the system's limit of 107 (108 with its end byte)"
  "client|old_log_dated|fix|the download client is not running; its log's last line, written 2026-01-01T00:00:00Z: \"ondreld: cannot listen"
  "client|log_escapes|fix|its log's last line, written 2026-01-01T00:00:00Z: \"ondreld: license corrupt\"; fix: |[31m"
  "client|log_long|fix|): \"${long_a}\" (cut at 300 of its |${long_a}a"
  "client|old_log_no_program|fix|the download client is not installed at /usr/local/libexec/ondrel/none|Permission denied"
  "client|client_hung|fix|runs but does not answer within 3 seconds"
  "client|home_deleted|fix|runs for $client_home but holds no lock on its pid file $client_home/ondrel.pid|tail --pid"
  "client|log_link|fix|$client_home/ondrel.log is a symbolic link, which the client refuses"
  "client|state_fifo|fix|$client_home/state is a FIFO, which the client refuses"
  "client|socket_link|fix|$client_home/ondrel.sock is a symbolic link, which the client refuses"
  "client|socket_other_user|fix|the client's socket $client_home/ondrel.sock is served by nobody (pid "
  "programs|empty_service|fix|bin/orvaneservice is an empty file, not a program|ELF"
  "files|upgrade_lock_fifo|fix|$prefix/.upgrade.lock is a FIFO, not a regular file, so no upgrade can take its lock; fix: rm $prefix/.upgrade.lock"
  "files|upgrade_lock_folder|fix|$prefix/.upgrade.lock is a folder, not a regular file, so no upgrade can take its lock; fix: rm -r $prefix/.upgrade.lock"
  "settings|upgrade_wait_text|fix|ORVANE_UPGRADE_WAIT=abc is not a number of seconds"
  "settings|settings_lock_held|fix|the settings lock $prefix/etc/orvane.conf.lock is held by sleep (pid "
  "settings|settings_lock_shared|fix|the settings lock $prefix/etc/orvane.conf.lock is held by flock (pid "
  "settings|settings_lock_shared|fix|, user $web_user) and sleep (pid "
  "settings|settings_lock_stopped|fix|, user root, stopped) for over a second"
  "settings|settings_lock_stopped|fix|; kill -CONT "
  "session|store_read_only|fix|the session store $store lies on a read-only mount ($store), so no one can sign in anew"
  "session|relative_store|fix|NAS_SESSION_STORE is ${store#/}, not an absolute path|mkdir"
  "web|second_web_server|mend|a running lighttpd (pid "
  "web|second_web_server|mend|) serves orvane as nobody, not as the web server's user $web_user"
  "web|second_apache|mend|a running Apache (pid "
  "web|second_apache|mend|) serves orvane as nobody, not as the web server's user $web_user, so its requests cannot reach the client or the settings (error 5000); fix: # stop that web server, or have it run as $web_user (User in $work/apache2.conf)"
  "web|second_busybox|mend|a running busybox httpd (pid "
  "web|second_busybox|mend|(its -u USER)"
  "web|second_busybox_link|mend|a running busybox httpd (pid "
  "client|program_ends_at_once|fix|the download client $work/ends-at-once ended at once when it last started, saying: \"ondreld: this build of the client is broken\"|fix: $init start #"
  "client|program_mended|fix|the download client $client_program ended at once when it last started, saying: \"ondreld: this build of the client is broken\"; its program was changed since, so it may run now; fix: $init start"
  "client|client_killed|fix|the download client is not running: it last started at "
  "client|home_full|mend|the file system of $client_home has 0 KiB free, so the client cannot save its state"
)
# An ACL of etc/ is removed by setfacl where the NAS has it, else by start,
# which removes the ACLs of etc/, its settings file and the client's home.
# The settings file's is start's alone: a setfacl, chgrp or chmod of a name
# in etc/, which the web group may write, would follow a link put there.
rows+=("settings|conf_acl|fix|$prefix/etc/orvane.conf is root:$web_user 664 with an ACL, so the web server's user $web_user cannot read it")
rows+=("settings|conf_acl|fix|cannot read it and orvane uses no setting; fix: $init start # gives the settings file the group $web_user, mode 0664, and removes its ACL|chgrp")
rows+=("settings|conf_acl|fix|uses no setting; fix: $init start #|setfacl")
# etc/'s group, mode and ACL are start's too, which mends them through a
# no-follow open.
rows+=("settings|etc_acl|fix|the setting stays stale; fix: $init start # gives $prefix/etc the group $web_user, mode 2775, and removes its ACL|chgrp")
# The client's own files, as the client and the pages meet them: a home
# that its group may not write, a folder where the log moves aside, a state
# file cut short.
break_home_group_read_only() { chmod 2750 "$client_home"; }
break_home_group_read_only_stopped() { "$init" stop; chmod 2750 "$client_home"; }
break_log_old_folder() { mkdir "$client_home/ondrel.log.1"; touch "$client_home/ondrel.log.1/x"; }
# Bound as alice, then the state cut inside the user's line while the
# client is stopped; the start that follows keeps the cut text aside.
break_state_cut() {
  local at
  ctl bind alice
  "$init" stop
  at=$(grep -bo 'user=' "$client_home/state" | cut -d: -f1)
  truncate -s $((at + 7)) "$client_home/state"
  "$init" start
}
# The same with a folder where the cut text would be kept.
break_state_cut_broken_folder() { mkdir "$client_home/state.broken"; break_state_cut; }
rows+=(
  "client|state_cut_broken_folder|fix|$client_home/state.broken is a folder, where the client keeps the text of a state file that it cannot read whole, so that text is lost|kept its text"
  "client|home_group_read_only|fix|the client's home $client_home is root:$web_user 750, so the client cannot save its state: get_information works, but an unbinding fails (5401 Permission denied (-13))|may not reach the client"
  "client|home_group_read_only_stopped|fix|the client's home $client_home is root:$web_user 750, so the client cannot save its state, and every start of it fails: it ends at once, and the app's page cannot reach it|No such process"
  "client|log_old_folder|fix|$client_home/ondrel.log.1 is a folder, where the client's log moves its older lines, so the log is cut instead and they are lost; fix: rm -r $client_home/ondrel.log.1"
  "client|state_cut|fix|the client could not read its state file $client_home/state whole at a start and kept its text at $client_home/state.broken"
)
if [ "$area" = client ]; then
  # The unbinding's own error, not a bare "Input/output error".
  break_home_group_read_only
  act unbind_activate_key >"$work/unbind"
  check "a home its group may not write: the unbinding says Permission denied" \
    says '"server": "ondrel server", "error_msg": "Permission denied (-13)"' "$work/unbind"
  chmod 2770 "$client_home"
  break_home_group_read_only_stopped
  act get_information >"$work/start"
  check "a home its group may not write, the client stopped: the start fails as check says" \
    says '"error_code": 5401, "error_msg": "No such process (-3)"' "$work/start"
  chmod 2770 "$client_home"
  "$init" start >/dev/null
fi
# (end of the client's own files)
if [ "$area" = client ]; then
  # The home makes the client's: a process of the home started from
  # another copy of its program is ended by stop, whatever ONDREL_PROGRAM
  # says now, but it runs another file than the client's program, so
  # status does not take it for the client, and check names it as what
  # holds the client's place.
  "$init" stop >/dev/null
  mkdir -m 0755 "$work/other" && install -m 0755 /usr/local/libexec/ondrel/ondreld "$work/other/ondreld"
  ONDREL_PROGRAM=$work/other/ondreld "$init" start >/dev/null 2>&1
  other=$(cat "$client_home/ondrel.pid")
  # Under qemu-user the process's program is the emulator, which names the
  # program that it runs on its command line.
  runs_copy() {
    [ "/proc/$1/exe" -ef "$2" ] && return 0
    case $(readlink "/proc/$1/exe") in */qemu-*) ;; *) return 1 ;; esac
    tr '\0' '\n' <"/proc/$1/cmdline" | grep -qxF "$2"
  }
  check "a client of another copy of the program runs that copy" runs_copy "$other" "$work/other/ondreld"
  check "a client of another copy: status says not running" expect_exit 3 "$init" status
  run_check >"$work/out"
  check "a client of another copy: check names it in the client's place" says "orvane: the download client is not running, and process $other (user $web_user), which is no client of $client_home, holds the lock on its pid file" "$work/out"
  check "a client of another copy: stop ends it" "$init" stop
  # Gone, or a zombie that its parent has not reaped yet.
  ended() { [ ! -e "/proc/$1" ] || grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
  check "a client of another copy: it no longer runs" wait_for 5 ended "$other"
  "$init" start >/dev/null
fi

for row in "${rows[@]}"; do
  IFS='|' read -r row_area name how text unwanted <<<"$row"
  [ "$row_area" = "$area" ] || continue
  if declare -F "skip_$name" >/dev/null && why=$("skip_$name"); then
    echo "skipped: check, $name: $why"
    continue
  fi
  checked_after_break "$name" || continue
  check "check, $name: exits 1" same "$status" 1
  check "check, $name: names the problem" says "$text" "$work/out"
  [ -z "$unwanted" ] || check "check, $name: does not say \"$unwanted\"" expect_exit 1 grep -qF -- "$unwanted" "$work/out"
  check "check, $name: every line has a fix" every_line_has_a_fix "$work/out"
  check "check, $name: no fix printed twice" no_fix_twice "$work/out"
  check "check, $name: plain text" plain_text "$work/out"
  check "check, $name: changes nothing" unchanged
  ! declare -F "verify_$name" >/dev/null || check "check, $name: sends the planted socket nothing" "verify_$name"
  [ "$how" != rootfix ] || { how=mend; [ -z "$nas_root" ] || how=fix; }
  if [ "$how" = fix ]; then
    apply_fixes "$work/out"
    run_check >"$work/fixed"
    status=$?
    if declare -F "fixed_$name" >/dev/null; then
      check "check, $name: the printed fixes mend it" "fixed_$name" "$work/fixed"
    else
      check "check, $name: exits 0 after the printed fixes" status_is 0 "$status" "$work/fixed"
    fi
    ! declare -F "clean_$name" >/dev/null || "clean_$name" >/dev/null
  else
    "mend_$name" >/dev/null
  fi
  case $name in
    store_*|session_*) check "check, $name: after the fix, a sign-in works" grep -q '^{ "success": true' <(act get_information) ;;
  esac
done
# Root's own program broken: status cannot tell (4), the other actions
# fail (1), each with the line and its fix, which puts it back.
for name in admin_missing admin_not_executable admin_truncated admin_other_arch; do
  [ "$area" = programs ] || continue
  "break_$name"
  "$init" status >"$work/out" 2>&1
  check "status, $name: exits 4, as it cannot tell" status_is 4 "$?" "$work/out"
  check "status, $name: says why, with the fix" says "$admin_fix" "$work/out"
  "$init" start >"$work/out" 2>&1
  check "start, $name: exits 1" status_is 1 "$?" "$work/out"
  check "start, $name: says why, with the fix" says "$admin_fix" "$work/out"
  "$init" stop >"$work/out" 2>&1
  check "stop, $name: exits 1" status_is 1 "$?" "$work/out"
  tar xzf "$archive" -C /
  check "$name, the archive unpacked again: status runs" expect_exit 0 "$init" status
done
check "mended: check exits 0 again" expect_exit 0 "$init" check

# What looks odd but works must raise no alarm: the row's set-up, then check
# exits 0 and changes nothing.
break_etc_32k_free() { fill_etc 32; }
mend_etc_32k_free() { mend_etc_full; }
socket_mode=
break_socket_web_user() { socket_mode=$(stat -c '%u:%g %a' "$client_home/ondrel.sock"); chown "$web_user" "$client_home/ondrel.sock"; chmod 0600 "$client_home/ondrel.sock"; }
mend_socket_web_user() { chown "${socket_mode% *}" "$client_home/ondrel.sock"; chmod "${socket_mode#* }" "$client_home/ondrel.sock"; }
# As orvane makes a missing settings file: its own user and group, 0644.
conf_owner=
break_conf_recreated() {
  conf_owner=$(stat -c '%u:%g %a' "$prefix/etc/orvane.conf")
  chown "$web_user:$web_user" "$prefix/etc/orvane.conf"; chmod 0644 "$prefix/etc/orvane.conf"
}
mend_conf_recreated() { chown "${conf_owner% *}" "$prefix/etc/orvane.conf"; chmod "${conf_owner#* }" "$prefix/etc/orvane.conf"; }
# An older INFO that names the user's settings: check never compares them.
break_info_names_conf() { write_info 'name = orvane' "sha256 etc/orvane.conf = $(printf '0%.0s' $(seq 64))"; }
mend_info_names_conf() { restore_info; }
# A stop that the owner asked for (by the init script, or by an unbinding
# on the page) is a state: a note, no fix.
break_stop_asked() { "$init" stop; }
mend_stop_asked() { "$init" start; }
break_unbound() { ctl bind alice; act get_information >/dev/null; act unbind_activate_key >/dev/null; }
mend_unbound() { act get_information >/dev/null; }
# A client that a request started, as the web server's user.
break_web_started() { "$init" stop; act get_information >/dev/null; }
mend_web_started() { :; }
break_home_32k_free() { fill_var_lib 32; }
mend_home_32k_free() { mend_var_lib; }
# A package file dated ahead of the clock, as when the clock was set back.
break_clock_behind() { touch -d '+1 year' "$prefix/web/app.css"; }
mend_clock_behind() { touch "$prefix/web/app.css"; }
# The release record removed from a signed install.
break_record_missing() { "$init" upgrade "$archive" >/dev/null; rm "$record"; }
mend_record_missing() { "$init" upgrade "$archive" >/dev/null; }
# area|name|the note it must print, if any
calm=(
  "settings|etc_32k_free|"
  "client|socket_web_user|"
  "settings|conf_recreated|"
  "files|info_names_conf|"
  "client|stop_asked|orvane: note: the download client was stopped as asked"
  "client|unbound|orvane: note: the download client was stopped as asked"
  "client|web_started|"
  "client|home_32k_free|"
  "files|clock_behind|orvane: note: the clock says "
  "files|record_missing|orvane: note: the release record $record is missing, so how the installed package was checked is unknown"
)
for row in "${calm[@]}"; do
  IFS='|' read -r row_area name note <<<"$row"
  [ "$row_area" = "$area" ] || continue
  checked_after_break "$name" || continue
  check "no false alarm, $name: check exits 0" status_is 0 "$status" "$work/out"
  check "no false alarm, $name: changes nothing" unchanged
  [ -z "$note" ] || check "no false alarm, $name: notes it" says "$note" "$work/out"
  "mend_$name" >/dev/null
done
# A setting lost while the client is bound stays lost at a request (only a
# stored FALSE becomes TRUE); check names it, and once its fix is pasted the
# next request writes TRUE. The break, then check, the fixes, check again
# and a request.
if [ "$area" = settings ]; then
  setting_is() { grep -qx "register activate key = $1" "$prefix/etc/orvane.conf" && return 0; sed 's/^/  file: /' "$prefix/etc/orvane.conf"; return 1; }
  setting_lost() { ! grep -qs '^register activate key = .' "$prefix/etc/orvane.conf"; }
  ctl bind alice
  act get_information >/dev/null
  check "bound: the setting is TRUE" setting_is TRUE
  for name in conf_line_missing conf_value_empty conf_empty conf_missing; do
    conf_mode=$(mode_of "$prefix/etc/orvane.conf")
    "break_$name"
    act get_information >/dev/null
    check "bound, $name: a request leaves the setting lost" setting_lost
    run_check >"$work/out"
    check "bound, $name: check exits 1" status_is 1 "$?" "$work/out"
    check "bound, $name: check names the lost setting" grep -qE "orvane.conf (has lost its setting|is missing)" "$work/out"
    apply_fixes "$work/out"
    check "bound, $name: the fix puts back FALSE" setting_is FALSE
    run_check >"$work/fixed"
    check "bound, $name: check exits 0 after the fix" status_is 0 "$?" "$work/fixed"
    act get_information >/dev/null
    check "bound, $name: the next request writes TRUE" setting_is TRUE
    check "bound, $name: the file keeps its owners and mode" same "$(mode_of "$prefix/etc/orvane.conf")" "$conf_mode"
    ! declare -F "clean_$name" >/dev/null || "clean_$name" >/dev/null
  done
fi
check "a request still works after the table" grep -q '^{ "success": true' <(act get_information)
checks_done
