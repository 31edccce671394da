#!/usr/bin/env bash
# The install's settings on a NAS whose web server is not www-data, inside
# a private mount namespace (tests/support/nas_setup.sh):
#   setup      refuses a bad value with its line and changes nothing; keeps
#              good ones in root's conf/install-settings, which every later
#              call takes, the environment overriding it for one call with a
#              line that says so; a kept file that others may change is
#              refused; upgrade and uninstall keep it, --purge removes it
#   the shell  settings of root's shell that differ from the running web
#              server's: restart changes no owner or group, check's first
#              line names the difference and its fix (unset ...), never a
#              chgrp or usermod
#   the client runs as the web server's user unless set; check names a
#              client user that does not exist or differs, with a fix
#   the server check probes with the running server's real groups: busybox
#              httpd -u USER, which keeps only USER's own group, is named
#              with its own fix
# Each row fails first, then every printed fix is pasted and check runs
# again.
#   nas_settings_test.sh BUILD_DIR PREFIX
source "$(dirname "$0")/support/nas_setup.sh"
# The users and groups of this namespace are copies, so that no fix pasted
# here (a usermod, say) changes the machine's: a tool that replaces one
# fails on the bind instead.
for f in /etc/passwd /etc/group /etc/shadow /etc/gshadow; do
  [ -e "$f" ] || continue
  cp -a "$f" "$work/${f##*/}.copy" && mount --bind "$work/${f##*/}.copy" "$f" || exit 1
done
nas_install
token=$(/usr/local/bin/nas-session create --user admin)
"$init" start || exit 1
nas_serve
kept=$prefix/conf/install-settings

says() { grep -qF -- "$1" "$2" && return 0; sed 's/^/  got: /' "$2"; return 1; }
status_is() { [ "$1" = "$2" ] && return 0; echo "  exit status $2, expected $1"; sed 's/^/  got: /' "$3"; return 1; }
problems() { grep -v '^orvane: note: ' "$1"; }
# apply_fixes FILE: pastes each problem's fix into this shell, in order.
apply_fixes() {
  local line fix
  while IFS= read -r line; do
    fix=${line#*; fix: }
    echo "  fix: $fix"
    eval "$fix" >/dev/null 2>&1
  done < <(problems "$1")
}
# The owners, groups and modes of what start gives the web group.
owners() { find "$prefix/etc" "$client_home" -printf '%p %u %g %m\n' | sort; }
sum_of_kept() { sha256sum "$kept" 2>/dev/null || echo none; }
client_uid() { stat -c %u "/proc/$(cat "$client_home/ondrel.pid")" 2>/dev/null; }
ok_reply() { grep -q '^{ "success": true, ' <<<"$1"; }

# setup's refusals: each word is refused with its line and nothing changes.
long_home=/var/lib/$(printf 'h%.0s' $(seq $((108 - 21))))
# words|the line it must print
refusals=(
  "ORVANE_WEB_USER=nosuchuser|setup: ORVANE_WEB_USER=nosuchuser names no user of this system"
  "ORVANE_WEB_GROUP=nosuchgroup|setup: ORVANE_WEB_GROUP=nosuchgroup names no group of this system"
  "ONDREL_USER=root|setup: ONDREL_USER=root names root, which may not run it"
  "ONDREL_HOME=var/lib/ondrel|setup: ONDREL_HOME=var/lib/ondrel is not an absolute path"
  "ONDREL_HOME=$long_home|setup: ONDREL_HOME=$long_home is too long: the client's socket path $long_home/ondrel.sock is 108 bytes long, over the system's limit of 107"
  "ONDREL_PROGRAM=ondreld|setup: ONDREL_PROGRAM=ondreld is not an absolute path"
  "NAS_SESSION_STORE=sessions|setup: NAS_SESSION_STORE=sessions is not an absolute path"
  "ORVANE_UPGRADE_WAIT=5|setup: ORVANE_UPGRADE_WAIT=5 is no NAME=VALUE of a setting that setup keeps"
  "ORVANE_WEB_USER|setup: ORVANE_WEB_USER is no NAME=VALUE of a setting that setup keeps"
  # A good value beside a bad one: nothing is kept.
  "ORVANE_WEB_GROUP=nogroup ONDREL_HOME=relative|setup: ONDREL_HOME=relative is not an absolute path"
)
"$init" setup ONDREL_PROGRAM=/usr/local/libexec/ondrel/ondreld >/dev/null
before=$(sum_of_kept)
for row in "${refusals[@]}"; do
  IFS='|' read -r words text <<<"$row"
  # shellcheck disable=SC2086
  "$init" setup $words >"$work/out" 2>&1
  check "setup $words: refused (1)" status_is 1 "$?" "$work/out"
  check "setup $words: says why" says "orvane: $text" "$work/out"
  check "setup $words: says that nothing was changed" says "orvane: setup: nothing was changed" "$work/out"
  check "setup $words: the kept file is unchanged" same "$(sum_of_kept)" "$before"
done
"$init" setup "ONDREL_USER=$(printf 'no\nbody')" >"$work/out" 2>&1
check "setup with a line feed in a value: refused, the value shown with its escape" says "orvane: setup: ONDREL_USER=\$'no\\x0abody' holds a control character" "$work/out"
check "setup by an ordinary user: exit 2" expect_exit 2 setpriv --reuid=nobody --regid=nogroup --clear-groups "$init" setup ONDREL_USER=nobody
"$init" setup ONDREL_HOME=/var/lib/ondrel2 >"$work/out" 2>&1
check "setup of a path: says that the CGI's environment must hold it" \
  says "orvane: the web server must run as www-data with group www-data among its groups (busybox httpd: -u www-data:www-data), and give its CGI in its environment: ONDREL_HOME=/var/lib/ondrel2" "$work/out"
check "setup of a path: shows it kept, beside the one kept before" \
  same "$(grep -c '(kept)$' "$work/out")" 2
"$init" setup ONDREL_HOME= ONDREL_PROGRAM= >"$work/out" 2>&1
check "setup NAME= returns a setting to its default, and nothing is kept then" test ! -e "$kept"
check "setup then shows the default" says "orvane: ONDREL_PROGRAM=/usr/local/libexec/ondrel/ondreld (the platform's default)" "$work/out"

# The shell against the running web server (lighttpd as www-data), nothing
# kept: restart and check see the shell's settings differ from the server's.
# name|the shell's settings|what check's first line says|the fix it gives
shell_rows=(
  "other user and group|ORVANE_WEB_USER=nobody ORVANE_WEB_GROUP=nogroup|orvane: the web server's user nobody (ORVANE_WEB_USER, from the environment) is not the user of the running lighttpd (pid $lighttpd_pid), www-data, and the running lighttpd (pid $lighttpd_pid) runs without the web group nogroup (ORVANE_WEB_GROUP, from the environment); the running lighttpd (pid $lighttpd_pid) serves orvane as www-data with the groups www-data|unset ORVANE_WEB_USER ORVANE_WEB_GROUP #"
  "other group|ORVANE_WEB_GROUP=nogroup|orvane: the running lighttpd (pid $lighttpd_pid) runs without the web group nogroup (ORVANE_WEB_GROUP, from the environment)|unset ORVANE_WEB_GROUP #"
  "no such user|ORVANE_WEB_USER=wwwdata|orvane: there is no user wwwdata (ORVANE_WEB_USER, from the environment)|unset ORVANE_WEB_USER #"
)
for row in "${shell_rows[@]}"; do
  IFS='|' read -r name settings first fix <<<"$row"
  owners >"$work/owners.before"
  running=$(cat "$client_home/ondrel.pid")
  # shellcheck disable=SC2086
  export $settings
  "$init" restart >"$work/out" 2>&1
  check "$name: restart refuses (1)" status_is 1 "$?" "$work/out"
  check "$name: restart names the difference first" grep -qF -- "${first#orvane: }" <(grep -v '^orvane: note: ' "$work/out" | head -n 1)
  check "$name: restart says that it changed nothing" says "so restart changed nothing; fix: $fix" "$work/out"
  check "$name: restart gave etc/ and the home to no other group" cmp -s "$work/owners.before" <(owners)
  check "$name: the client runs on, unstopped" same "$(cat "$client_home/ondrel.pid")" "$running"
  timeout 60 "$init" check >"$work/out" 2>&1
  check "$name: check exits 1" status_is 1 "$?" "$work/out"
  check "$name: check's first line names the difference and its fix" grep -qF -- "$first" <(head -n 1 "$work/out")
  check "$name: check's first line gives the fix" grep -qF -- "; fix: $fix" <(head -n 1 "$work/out")
  check "$name: check gives no chgrp, usermod or stop of the web server" \
    expect_exit 1 grep -e chgrp -e usermod -e 'stop that web server' "$work/out"
  apply_fixes "$work/out"
  timeout 60 "$init" check >"$work/fixed" 2>&1
  check "$name: after the printed fix, check exits 0" status_is 0 "$?" "$work/fixed"
  check "$name: and a request works" ok_reply "$(act get_information)"
  unset ORVANE_WEB_USER ORVANE_WEB_GROUP
done

# An override that agrees with the kept settings is no override; one that
# differs is said in every action's first line.
ORVANE_WEB_GROUP=www-data "$init" status >"$work/out" 2>&1
check "an environment that says what the install says: no note" expect_exit 1 grep -q 'from the environment' "$work/out"
ONDREL_PROGRAM=/usr/local/libexec/ondrel/ondreld2 "$init" status >"$work/out" 2>&1
check "an override: status's first line says so" same "$(head -n 1 "$work/out")" \
  "orvane: note: this call takes ONDREL_PROGRAM=/usr/local/libexec/ondrel/ondreld2 from the environment, over the platform's default /usr/local/libexec/ondrel/ondreld ($init setup ONDREL_PROGRAM=VALUE keeps a setting for every call)"

# A kept file that others may change is refused by every action; check
# names it, and its fix (then setup again) mends it.
"$init" setup ORVANE_WEB_GROUP=www-data >/dev/null
"$init" stop
chmod 0666 "$kept"
check "a kept file that others may write: start refuses (1)" expect_exit 1 "$init" start
"$init" status >"$work/out" 2>&1
check "a kept file that others may write: status cannot tell (4)" same "$?" 4
check "a kept file that others may write: every action names it" \
  says "orvane: $kept is not root's alone (others may change it), so root does not take its settings" "$work/out"
timeout 60 "$init" check >"$work/out" 2>&1
check "a kept file that others may write: check exits 1" status_is 1 "$?" "$work/out"
check "a kept file that others may write: check's first line names it" grep -qF "orvane: $kept is not root's alone" <(head -n 1 "$work/out")
apply_fixes "$work/out"
check "its fix removes it" test ! -e "$kept"

# Upgrade and uninstall keep the kept file; --purge removes it.
"$init" setup ORVANE_WEB_GROUP=www-data >/dev/null
settings_sum=$(sum_of_kept)
"$init" upgrade "$archive" >/dev/null 2>&1
check "an upgrade keeps the kept settings" same "$(sum_of_kept)" "$settings_sum"
"$init" uninstall >"$work/out" 2>&1
check "uninstall keeps the kept settings" same "$(sum_of_kept)" "$settings_sum"
check "uninstall says so" says "keeping $prefix/etc/orvane.conf, the install's settings $kept, the client's home" "$work/out"
tar xzf "$archive" -C /
check "a reinstall finds them" grep -qx 'ORVANE_WEB_GROUP=www-data' "$kept"
"$init" uninstall --purge >/dev/null 2>&1
check "uninstall --purge removes them with the package" test ! -e "$prefix"
tar xzf "$archive" -C /

# A NAS whose web server is not www-data, installed afresh: the package
# unpacked, the platform's store made with the web server's group, the
# settings kept once, a start from a bare environment (but for the
# loader's path to the platform's stand-ins).
fresh_nas() {
  "$init" uninstall --purge >/dev/null 2>&1
  rm -rf "$store" "$client_home"
  tar xzf "$archive" -C /
  "$init" setup "ORVANE_WEB_USER=$1" "ORVANE_WEB_GROUP=$2" >"$work/setup" 2>&1
  token=$(ORVANE_WEB_GROUP=$2 /usr/local/bin/nas-session create --user admin)
  env -i LD_LIBRARY_PATH=/usr/local/lib "$init" start
}
# serve_as USER GROUP: lighttpd as USER:GROUP serving orvane.
serve_as() {
  local port=18680
  [ -z "$lighttpd_pid" ] || { kill "$lighttpd_pid"; wait "$lighttpd_pid" 2>/dev/null; lighttpd_pid=; }
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
  rm -rf "$work/web-$1"
  "$source_dir/scripts/web-server-conf.sh" --package "$prefix" --state "$work/web-$1" --port "$port" \
    --user "$1" --group "$2" --env LD_LIBRARY_PATH=/usr/local/lib >"$work/lighttpd-$1.conf" || exit 1
  /usr/sbin/lighttpd -D -f "$work/lighttpd-$1.conf" &
  lighttpd_pid=$!
  for _ in $(seq 200); do grep -q 'server started' "$work/web-$1/log/lighttpd-error.log" 2>/dev/null && break; sleep 0.05; done
  url=http://127.0.0.1:$port/orvane/cgi-bin/orvane
}
serve_as nobody nogroup
# The settings in the shell alone, agreeing with the server: check says
# that a boot would not have them.
ORVANE_WEB_USER=nobody ORVANE_WEB_GROUP=nogroup timeout 60 "$init" check >"$work/out" 2>&1
check "the web server's settings in the shell alone: check gives the setup line" \
  says "ORVANE_WEB_USER and ORVANE_WEB_GROUP come from this shell only, and the running lighttpd (pid $lighttpd_pid) serves orvane as nobody with the groups nogroup, as they say; a start at boot, with a bare environment, would take the install's own www-data and www-data and fail; fix: $init setup ORVANE_WEB_USER=nobody ORVANE_WEB_GROUP=nogroup # keeps them for every call" "$work/out"
fresh_nas nobody nogroup
check "a fresh NAS of another web server: started from a bare environment" test -s "$client_home/ondrel.pid"
check "setup shows what is kept" says "orvane: ORVANE_WEB_USER=nobody (kept)" "$work/setup"
check "setup shows that the client follows the web server's user" says "orvane: ONDREL_USER=nobody (the web server's user)" "$work/setup"
check "setup says what the web server must be" \
  says "orvane: the web server must run as nobody with group nogroup among its groups (busybox httpd: -u nobody:nogroup), and its CGI needs no setting of these in its environment" "$work/setup"
check "the kept file is root's alone" same "$(stat -c '%a %U' "$kept")" "600 root"
check "the client that root started runs as the web server's user" same "$(client_uid)" "$(id -u nobody)"
check "etc/ has the kept group" same "$(stat -c %G "$prefix/etc")" nogroup
env -i LD_LIBRARY_PATH=/usr/local/lib "$init" check >"$work/out" 2>&1
check "check from a bare environment finds no problem" status_is 0 "$?" "$work/out"
check "check names the kept user" says "orvane: note: probed as the web server's user nobody, which setup keeps" "$work/out"
check "a request through the web server of that user works" ok_reply "$(act get_information)"

# The client's user: one that does not exist, or another than the web
# server's, from the shell or kept.
# name|how it is set|what check says|the fix's start
client_rows=(
  "no such client user|export ONDREL_USER=nosuchuser|there is no user nosuchuser (ONDREL_USER, from the environment), as whom root starts the download client|unset ONDREL_USER && "
  "another client user, kept|$init setup ONDREL_USER=www-data|the client's user www-data (ONDREL_USER, kept by setup) is not the web server's user nobody|$init setup ONDREL_USER= && "
)
for row in "${client_rows[@]}"; do
  IFS='|' read -r name how text fix <<<"$row"
  eval "$how" >/dev/null
  "$init" restart >"$work/out" 2>&1
  timeout 60 "$init" check >"$work/out" 2>&1
  check "$name: check exits 1" status_is 1 "$?" "$work/out"
  check "$name: check names the client's user" says "orvane: $text" "$work/out"
  check "$name: with its fix" says "; fix: $fix$init restart" "$work/out"
  apply_fixes "$work/out"
  timeout 60 "$init" check >"$work/fixed" 2>&1
  check "$name: after the printed fixes, check exits 0" status_is 0 "$?" "$work/fixed"
  check "$name: and the client runs as the web server's user" same "$(client_uid)" "$(id -u nobody)"
  unset ONDREL_USER
done
ONDREL_USER=nosuchuser "$init" start >"$work/out" 2>&1
check "start with a client user that does not exist: refused" says "orvane: there is no user nosuchuser (ONDREL_USER, from the environment)" "$work/out"

# The server's real groups: busybox httpd -u USER keeps only USER's own
# group, whatever the group file says. nobody joins www-data in this
# namespace's group file (and the busybox root's), www-data becomes the
# kept web group, and the server runs as nobody alone.
busybox=
[ -z "$nas_root" ] || busybox=$nas_root/bin/busybox
[ -n "$busybox" ] || busybox=$(command -v busybox)
if [ -z "$busybox" ]; then
  echo "skipped: the busybox httpd rows (no busybox here)"
else
  for g in /etc/group ${nas_root:+"$nas_root/etc/group"}; do
    # (this namespace's /etc/group is a copy already; the bind goes over it)
    sed 's/^www-data:x:33:.*/www-data:x:33:nobody/' "$g" >"$work/group.$(echo "$g" | md5sum | cut -c1-8)"
    mount --bind "$work/group.$(echo "$g" | md5sum | cut -c1-8)" "$g"
  done
  kill "$lighttpd_pid"; wait "$lighttpd_pid" 2>/dev/null; lighttpd_pid=
  mkdir -p "$work/www"
  ln -s "$prefix/web/cgi-bin" "$work/www/cgi-bin"
  ln -s "$busybox" "$work/httpd"
  httpd_pid=
  # httpd_as USER[:GROUP]: busybox httpd, named httpd, serving orvane at /cgi-bin/orvane.
  httpd_as() {
    [ -z "$httpd_pid" ] || { kill "$httpd_pid"; wait "$httpd_pid" 2>/dev/null; }
    local port=18780
    while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
    env LD_LIBRARY_PATH=/usr/local/lib "$work/httpd" -f -p "127.0.0.1:$port" -u "$1" -h "$work/www" &
    httpd_pid=$!
    lighttpd_pid=$httpd_pid  # so that the clean-up ends it
    for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
    url=http://127.0.0.1:$port/cgi-bin/orvane
  }
  fresh_nas nobody www-data
  httpd_as nobody
  check "busybox httpd -u nobody runs without www-data" expect_exit 1 grep -qw 33 <(grep '^Groups:' "/proc/$httpd_pid/status")
  check "so a request fails" expect_exit 1 ok_reply "$(act get_information)"
  timeout 60 "$init" check >"$work/out" 2>&1
  check "busybox httpd -u nobody: check exits 1" status_is 1 "$?" "$work/out"
  check "busybox httpd -u nobody: check's first line names the server without the web group" grep -qF \
    "orvane: the running httpd (pid $httpd_pid) runs without the web group www-data (ORVANE_WEB_GROUP, kept by setup); the running httpd (pid $httpd_pid) serves orvane as nobody with the groups nogroup" \
    <(head -n 1 "$work/out")
  check "busybox httpd -u nobody: the fix is the server's own" \
    says "; fix: # restart that httpd with -u nobody:www-data, as busybox httpd -u USER keeps only USER's own group" "$work/out"
  check "busybox httpd -u nobody: no chgrp or usermod" expect_exit 1 grep -e chgrp -e usermod "$work/out"
  "$init" start >"$work/start" 2>&1
  check "busybox httpd -u nobody: start refuses too" says "so start changed nothing; fix: # restart that httpd with -u nobody:www-data" "$work/start"
  # The fix, as the owner does it: the server restarted with the option the line names.
  option=$(sed -n 's/.*restart that httpd with -u \([^,]*\),.*/\1/p' "$work/out" | head -n 1)
  httpd_as "$option"
  timeout 60 "$init" check >"$work/fixed" 2>&1
  check "busybox httpd -u $option: check exits 0" status_is 0 "$?" "$work/fixed"
  check "busybox httpd -u $option: check probes with its credentials" \
    says "orvane: note: probed with the credentials of the running httpd (pid $httpd_pid): user nobody, groups www-data" "$work/fixed"
  check "busybox httpd -u $option: a request works" ok_reply "$(act get_information)"
fi

checks_done
