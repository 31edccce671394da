#!/usr/bin/env bash
# Installs the package the way a NAS does and uses it the way a NAS does,
# inside a private mount namespace (tmpfs over /usr/local and /var/lib):
# the archive unpacked into /, the platform's stand-ins from the dev
# component, the client started by the init script through an rc-folder
# symlink, and lighttpd, dropping to the web server's user, serving the
# package's own snippet. Then an upgrade over the running package.
#   nas_install_test.sh BUILD_DIR PREFIX
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root (mount namespace, a web server that drops privileges)"; exit 77; fi
if [ -z "${ORVANE_IN_NAMESPACE:-}" ]; then
  exec env ORVANE_IN_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi
build=$1 prefix=$2
web_user=www-data
work=$(mktemp -d)
chmod 755 "$work"
lighttpd_pid=
cleanup() {
  [ -n "$lighttpd_pid" ] && kill "$lighttpd_pid" 2>/dev/null && wait "$lighttpd_pid" 2>/dev/null
  "$prefix/bin/orvaneservice" stop 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passed=0 failures=0
check() { if eval "$2"; then echo "ok: $1"; passed=$((passed + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi; }
mode_of() { stat -c '%a %G' "$1"; }

# The NAS: an empty /usr/local and /var/lib, the platform's libraries and
# its session store.
mount -t tmpfs -o mode=0755 tmpfs /usr/local
mount -t tmpfs -o mode=0755 tmpfs /var/lib
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
archive=$(ls "$work"/pkg/orvane-*.tar.gz | grep -v -- '-debug\.tar\.gz$')
tar xzf "$archive" -C /
DESTDIR=/ cmake --install "$build" --component dev >/dev/null
export LD_LIBRARY_PATH=/usr/local/lib
mkdir -p /var/lib/nas-platform
mkdir -m 0750 /var/lib/nas-platform/sessions
chgrp "$web_user" /var/lib/nas-platform/sessions
token=$(/usr/local/bin/nas-session create --user admin)

mkdir "$work/rc.d"
ln -s "$prefix/init/orvane.sh" "$work/rc.d/S50orvane"
init=$work/rc.d/S50orvane
check "status before the first start says not running (3)" "out=\$('$init' status); [ \$? -eq 3 ] && [ \"\$out\" = 'orvane: the download client is not running' ]"
check "start through an rc symlink" "'$init' start"
check "start again is a no-op" "'$init' start"
check "status while running (0), one line" "out=\$('$init' status) && [ \$(printf '%s\n' \"\$out\" | wc -l) -eq 1 ] && [[ \$out == 'orvane: the download client is running (pid '* ]]"
check "unknown action: usage on standard error, exit 2" "'$init' bogus 2>'$work/err' >'$work/out'; [ \$? -eq 2 ] && grep -q '^usage: .*start|stop|restart|status' '$work/err' && [ ! -s '$work/out' ]"
check "etc belongs to the web server's group, 2775" "[ \"\$(mode_of '$prefix/etc')\" = '2775 $web_user' ]"
check "settings made from the default, 0664, web server's group" \
  "[ \"\$(mode_of '$prefix/etc/orvane.conf')\" = '664 $web_user' ] && cmp -s '$prefix/etc/orvane.conf' '$prefix/etc/orvane.conf.default'"
check "the client's home is shared with the group, 2770" "[ \"\$(mode_of /var/lib/ondrel)\" = '2770 $web_user' ]"
check "the client's socket is the group's, 0660" "[ \"\$(mode_of /var/lib/ondrel/ondrel.sock)\" = '660 $web_user' ]"
check "the conf folder is not the group's to write" "[ \"\$(stat -c '%a %U' '$prefix/conf')\" = '755 root' ]"

port=18080
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
cat >"$work/lighttpd.conf" <<CONF
server.modules = ("mod_access", "mod_setenv")
server.username = "$web_user"
server.groupname = "$web_user"
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$work/www"
server.errorlog = "$work/log/error.log"
setenv.add-environment = ("LD_LIBRARY_PATH" => "/usr/local/lib")
include "$prefix/conf/lighttpd-orvane.conf"
CONF
mkdir "$work/www" "$work/log"
chown "$web_user" "$work/log"
/usr/sbin/lighttpd -D -f "$work/lighttpd.conf" &
lighttpd_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
url=http://127.0.0.1:$port/orvane/cgi-bin/orvane
act() { curl -s --max-time 30 --data "sid=$token&act=$1" "$url" || true; }
ctl() { /usr/local/bin/ondrelctl "$@" >/dev/null; }

headers() { curl -s -o /dev/null -D - "http://127.0.0.1:$port$1" | tr -d '\r'; }
page_headers=$(headers /orvane/)
check "the page is served at /orvane/ as HTML" "grep -qx 'HTTP/1.1 200 OK' <<<\"\$page_headers\" && grep -qix 'Content-Type: text/html; charset=utf-8' <<<\"\$page_headers\""
check "the page's security headers" "grep -qx \"Content-Security-Policy: default-src 'self'; frame-ancestors 'self'\" <<<\"\$page_headers\" &&
  grep -qx 'X-Content-Type-Options: nosniff' <<<\"\$page_headers\" && grep -qx 'Referrer-Policy: no-referrer' <<<\"\$page_headers\""
check "script, style and QR library with their MIME types" "headers /orvane/app.js | grep -qix 'Content-Type: text/javascript; charset=utf-8' &&
  headers /orvane/app.css | grep -qix 'Content-Type: text/css; charset=utf-8' && headers /orvane/qrcode.js | grep -q '^HTTP/1.1 200'"
served() { for p in "$@"; do headers "$p" | grep -q '^HTTP/1.1 200' && echo "$p"; done; }
check "nothing else of the package is served" \
  "[ -z \"\$(served /orvane/cgi-bin/ /orvane/../etc/orvane.conf /orvane/web/ /conf/lighttpd-orvane.conf /etc/orvane.conf)\" ]"
check "the web server runs as $web_user" "[ \"\$(ps -o user= -p $lighttpd_pid)\" = '$web_user' ]"
check "no session: 5000" "[ \"\$(curl -s --data act=get_information '$url')\" = '{ \"success\": false, \"error_code\": 5000 }' ]"
reply=$(act get_information)
check "get_information from the web server's user" "[[ '$reply' == '{ \"success\": true, \"register_status\": 0, \"network_status\": 1, \"bind_status\": 0, '* ]]"
ctl bind alice
reply=$(act get_information)
check "bound: get_information reports alice" "[[ '$reply' == *'\"bind_status\": 1, '*'\"user\": \"alice\", '* ]]"
check "orvane rewrote its setting as the web server's user, keeping mode and group" \
  "grep -qx 'register activate key = TRUE' '$prefix/etc/orvane.conf' && [ \"\$(stat -c '%a %U %G' '$prefix/etc/orvane.conf')\" = '664 $web_user $web_user' ]"
check "executing_step" "[ \"\$(act executing_step)\" = '{ \"success\": true, \"executing_step\": \"ready\", \"is_dhcp\": false }' ]"

# The upgrade: the new archive unpacked over the installed package.
tar xzf "$archive" -C /
check "the upgrade keeps the user's setting" "grep -qx 'register activate key = TRUE' '$prefix/etc/orvane.conf'"
check "restart after the upgrade keeps it too" "'$init' restart && grep -qx 'register activate key = TRUE' '$prefix/etc/orvane.conf'"

ctl server down
check "reset_setting with the client's server down: 5401 from the server, at once" \
  "[ \"\$(act reset_setting)\" = '{ \"success\": false, \"error_code\": 5401, \"server\": \"ondrel server\", \"error_msg\": \"No route to host (-113)\" }' ]"
ctl server up
check "unbind_activate_key unbinds and stops the client that root started" "[ \"\$(act unbind_activate_key)\" = '{ \"success\": true }' ]"
check "status after the unbinding: not running (3)" "'$init' status >/dev/null; [ \$? -eq 3 ]"
reply=$(act get_information)
check "get_information starts the client again, as the web server's user" \
  "[[ '$reply' == '{ \"success\": true, '* ]] && [ \"\$(stat -c %U /proc/\$(cat /var/lib/ondrel/ondrel.pid))\" = '$web_user' ]"
check "root's stop stops the client that the web server started" "'$init' stop"
check "stop again is a no-op" "'$init' stop"
check "status after stop: not running (3)" "'$init' status >/dev/null; [ \$? -eq 3 ]"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
