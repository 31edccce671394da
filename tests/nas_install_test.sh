#!/usr/bin/env bash
# Installs the package the way a NAS does and uses it the way a NAS does,
# inside a private mount namespace (tests/support/nas_setup.sh): the archive
# unpacked into /, the platform's stand-ins from the dev component, the
# session store made by nas-session, the client started by the init script
# through an rc-folder symlink, and lighttpd, dropping to the web server's
# user, serving the package's own snippet. Then an upgrade by unpacking the
# archive over the running package, restarts, and a client that dies at start.
#   nas_install_test.sh BUILD_DIR PREFIX
source "$(dirname "$0")/support/nas_setup.sh"
nas_install

# nas-session makes a missing store 0750 with the web server's group
# (ORVANE_WEB_GROUP, or the platform's), whatever the umask; for a group
# that does not exist it makes none.
token=$(umask 077 && /usr/local/bin/nas-session create --user admin)
check "nas-session makes the missing store 0750 with the web server's group" same "$(mode_of "$store")" "750 root $web_user"
other=$work/other/sessions
check "nas-session refuses a group that does not exist" \
  expect_exit 1 env ORVANE_WEB_GROUP=nosuchgroup NAS_SESSION_STORE="$other" /usr/local/bin/nas-session create --user admin
check "and makes no store" test ! -e "$other"
ORVANE_WEB_GROUP=nogroup NAS_SESSION_STORE=$other /usr/local/bin/nas-session create --user admin >/dev/null
check "nas-session gives a new store the group that ORVANE_WEB_GROUP names" same "$(mode_of "$other")" "750 root nogroup"

# The README's steps on the NAS, in its own shell (busybox's, in a busybox
# root): one archive's sum checked against the release's list, which lists
# more than it; the archive unpacked with the NAS's tar.
name=${archive##*/}
[ -z "$nas_root" ] || check "the NAS's shell is the busybox root's" nas_shell '[ "$(readlink /bin/sh)" = /bin/busybox ]'
(cd "$work/pkg" && sha256sum "$name" | sed 's/orvane-/orvane-other-/' >>SHA256SUMS)
check "README step 2: one archive's sum checks out by the NAS's sha256sum" \
  nas_shell "cd $work/pkg && grep ' $name\$' SHA256SUMS | sha256sum -c -"
check "README step 2: a changed archive does not" \
  expect_exit 1 nas_shell "cd $work/pkg && cp $name changed && echo x >>changed && grep ' $name\$' SHA256SUMS | sed 's/ $name\$/ changed/' | sha256sum -c -"
mkdir "$work/unpacked"
check "README step 3: the NAS's tar unpacks the archive" nas_shell "tar xzf $archive -C $work/unpacked"
check "and gives the same files" \
  same "$(cd "$work/unpacked" && find . -type f | sort | xargs sha256sum)" "$(cd / && tar tzf "$archive" | sed 's|^|./|' | sort | xargs sha256sum)"

mkdir "$work/rc.d"
ln -s "$init" "$work/rc.d/S50orvane"
rc=$work/rc.d/S50orvane
check "status before the first start says not running (3)" expect_exit 3 "$rc" status
check "status's line when not running" same "$("$rc" status)" "orvane: the download client is not running"
check "start through an rc symlink" "$rc" start
check "start again is a no-op" "$rc" start
status_line=$("$rc" status)
check "status while running: one line with the pid" same "$status_line" "orvane: the download client is running (pid $(cat "$client_home/ondrel.pid"))"
check "unknown action: exit 2" expect_exit 2 "$rc" bogus
"$rc" bogus >"$work/out" 2>"$work/err"
check "unknown action: the usage on standard error only" \
  grep -q '^usage: .*start|stop|restart|status|check|setup NAME=VALUE...|upgrade \[--downgrade\] \[--unsigned\] ARCHIVE|uninstall \[--purge\]$' "$work/err"
check "unknown action: nothing on standard output" test ! -s "$work/out"
# An action that takes no arguments is refused any, with the usage, and does
# nothing: a stop with a word after it leaves the client running.
for action in start stop restart status check; do
  check "$action with an extra word: the usage, exit 2" expect_exit 2 "$rc" "$action" extra
done
check "a refused stop left the client running" expect_exit 0 "$rc" status
check "etc belongs to the web server's group, 2775" same "$(mode_of "$prefix/etc")" "2775 root $web_user"
check "settings made from the default by the web server's user, 0664, its group" \
  same "$(mode_of "$prefix/etc/orvane.conf")" "664 $web_user $web_user"
check "settings hold the default" cmp -s "$prefix/etc/orvane.conf" "$prefix/conf/orvane.conf.default"
check "the client's home is shared with the group, 2770" same "$(mode_of "$client_home")" "2770 root $web_user"
# Root starts the client as the web server's user, whose socket it is.
check "the client's socket is the web server user's and the group's, 0660" same "$(mode_of "$client_home/ondrel.sock")" "660 $web_user $web_user"
check "the conf folder is not the group's to write" same "$(mode_of "$prefix/conf")" "755 root root"

nas_serve
headers() { curl -s -o /dev/null -D - "$base$1" | tr -d '\r'; }
page_headers=$(headers /orvane/)
check "the page is served at /orvane/" grep -qx 'HTTP/1.1 200 OK' <<<"$page_headers"
check "the page is HTML" grep -qix 'Content-Type: text/html; charset=utf-8' <<<"$page_headers"
check "the page's content security policy" grep -qx "Content-Security-Policy: default-src 'self'; frame-ancestors 'self'" <<<"$page_headers"
check "the page's nosniff header" grep -qx 'X-Content-Type-Options: nosniff' <<<"$page_headers"
check "the page's referrer policy" grep -qx 'Referrer-Policy: no-referrer' <<<"$page_headers"
check "the script's MIME type" grep -qix 'Content-Type: text/javascript; charset=utf-8' <<<"$(headers /orvane/app.js)"
check "the stylesheet's MIME type" grep -qix 'Content-Type: text/css; charset=utf-8' <<<"$(headers /orvane/app.css)"
check "the QR code library is served" grep -q '^HTTP/1.1 200' <<<"$(headers /orvane/qrcode.js)"
served=
for path in /orvane/cgi-bin/ /orvane/../etc/orvane.conf /orvane/web/ /conf/lighttpd-orvane.conf /etc/orvane.conf; do
  headers "$path" | grep -q '^HTTP/1.1 200' && served+=" $path"
done
check "nothing else of the package is served" same "$served" ""
check "the web server runs as $web_user" same "$(ps -o user= -p "$lighttpd_pid")" "$web_user"
check "no session: 5000" same "$(curl -s --data act=get_information "$url")" '{ "success": false, "error_code": 5000 }'
reply=$(act get_information)
check "get_information from the web server's user" \
  test "${reply#'{ "success": true, "register_status": 0, "network_status": 1, "bind_status": 0, '}" != "$reply"
ctl bind alice
reply=$(act get_information)
check "bound: get_information reports alice" grep -qF '"bind_status": 1, ' <<<"$reply"
check "bound: the user is alice" grep -qF '"user": "alice", ' <<<"$reply"
check "orvane rewrote its setting" grep -qx 'register activate key = TRUE' "$prefix/etc/orvane.conf"
check "the rewrite kept mode and group, owned by the web server's user" \
  same "$(mode_of "$prefix/etc/orvane.conf")" "664 $web_user $web_user"
check "executing_step" same "$(act executing_step)" '{ "success": true, "executing_step": "ready", "is_dhcp": false }'

# The plain upgrade: the new archive unpacked with tar over the package.
tar xzf "$archive" -C /
check "a tar upgrade keeps the user's setting" grep -qx 'register activate key = TRUE' "$prefix/etc/orvane.conf"
check "a tar upgrade keeps etc's mode and group" same "$(mode_of "$prefix/etc")" "2775 root $web_user"
# Unbound by the client's server, with a new code: the setting follows.
ctl set bind_status 0
ctl set activate_key NEWCODE1
act get_information >/dev/null
check "after a tar upgrade, before any start, the setting follows the binding" \
  grep -qx 'register activate key = FALSE' "$prefix/etc/orvane.conf"

# Restarts.
before=$(cat "$client_home/ondrel.pid")
settings=$(cat "$prefix/etc/orvane.conf")
check "restart after the upgrade" "$rc" restart
check "restart keeps the settings file" same "$(cat "$prefix/etc/orvane.conf")" "$settings"
check "restart runs a new client" test "$(cat "$client_home/ondrel.pid")" != "$before"
check "restart leaves exactly one client" same "$(clients)" 1

# A broken orvaneservice that does nothing: root's stop still ends the
# client, which runs as the client's user and claims the home.
printf '#!/bin/sh\nexit 0\n' >"$work/service-does-nothing"
chmod 755 "$work/service-does-nothing"
mount --bind "$work/service-does-nothing" "$prefix/bin/orvaneservice"
running_pid=$(cat "$client_home/ondrel.pid")
check "stop ends the client when orvaneservice does nothing" "$rc" stop
check "and no client runs" same "$(clients)" 0
umount "$prefix/bin/orvaneservice"
"$rc" start
# A stop that cannot end the client: orvaneservice does nothing, and the
# client runs as another user than the one root's stop ends. restart says
# that the stop failed and starts no second client.
running_pid=$(cat "$client_home/ondrel.pid")
mount --bind "$work/service-does-nothing" "$prefix/bin/orvaneservice"
ONDREL_USER=nobody "$rc" restart 2>"$work/err"
check "restart fails when its stop fails" same "$?" 1
check "restart says that the stop failed" grep -qx 'orvane: restart: the download client did not stop, so no second one was started' "$work/err"
check "restart starts no client when its stop failed" same "$(clients)" 1
check "and the client it could not stop still runs" kill -0 "$running_pid"
umount "$prefix/bin/orvaneservice"
check "stop, with orvaneservice back" "$rc" stop

# A client that dies at start: start fails and shows the client's log.
printf '#!/bin/sh\necho "ondreld: cannot read the state file: Permission denied" >>"$2/ondrel.log"\nexit 3\n' >"$work/dies"
chmod 755 "$work/dies"
ONDREL_PROGRAM=$work/dies "$rc" start 2>"$work/err"
check "start fails when the client dies at start" same "$?" 1
check "start says the client did not start" grep -qx 'orvane: the download client did not start' "$work/err"
check "start quotes what the client wrote to its log" grep -qx '  "ondreld: cannot read the state file: Permission denied"' "$work/err"
# Only this start's lines: an old line in the log is not quoted again.
printf '#!/bin/sh\nexit 3\n' >"$work/dies-quietly"
chmod 755 "$work/dies-quietly"
ONDREL_PROGRAM=$work/dies-quietly "$rc" start 2>"$work/err"
check "start fails when the client dies at start without a word" same "$?" 1
check "and quotes no line of an earlier start" expect_exit 1 grep -q 'Permission denied' "$work/err"
check "and says that the client wrote nothing" grep -q 'it wrote nothing to its log' "$work/err"

check "start again" "$rc" start
ctl server down
check "reset_setting with the client's server down: 5401 from the server, at once" same "$(act reset_setting)" \
  '{ "success": false, "error_code": 5401, "server": "ondrel server", "error_msg": "No route to host (-113)" }'
ctl server up
check "unbind_activate_key unbinds and stops the client that root started" same "$(act unbind_activate_key)" '{ "success": true }'
check "status after the unbinding: not running (3)" expect_exit 3 "$rc" status
reply=$(act get_information)
check "get_information starts the client again" test "${reply#'{ "success": true, '}" != "$reply"
check "the client that get_information started runs as the web server's user" \
  same "$(stat -c %U "/proc/$(cat "$client_home/ondrel.pid")")" "$web_user"
check "root's stop stops the client that the web server started" "$rc" stop
check "stop again is a no-op" "$rc" stop
check "status after stop: not running (3)" expect_exit 3 "$rc" status
checks_done
