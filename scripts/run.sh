#!/usr/bin/env bash
# Runs the system for real on 127.0.0.1, laid out as on a NAS: the app
# package installed under run/pkg, the platform's stand-ins under
# run/platform, the session store in run/sessions and the client's home in
# run/ondrel (a staging build compiles these paths in). The package's init
# script sets up the folders and starts the client; lighttpd serves the
# package's own snippet. Started as root, lighttpd drops to the web server's
# user (ORVANE_WEB_USER, default www-data) and group (ORVANE_WEB_GROUP,
# default www-data); started by an ordinary user, it runs as that user.
# Ctrl-C (or closing the terminal) stops all it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
echo "run: building the staging build (build/staging)"
cmake --preset staging >/dev/null
cmake --build --preset staging -j"$(nproc)" >/dev/null
build=$root/build/staging
run=$root/run
pkg=$run/pkg
platform=$run/platform
cmake --install "$build" --component app >/dev/null
cmake --install "$build" --component dev >/dev/null

if [ "$(id -u)" -eq 0 ]; then
  web_user=${ORVANE_WEB_USER:-www-data}
  web_group=${ORVANE_WEB_GROUP:-www-data}
else
  web_user=$(id -un)
  web_group=$(id -gn)
fi
export ORVANE_WEB_GROUP=$web_group
export LD_LIBRARY_PATH=$platform/lib

# The web server's user must reach the package and the platform's folders.
chmod 755 "$run"
mkdir -p "$run/www" "$run/log" "$run/sessions"
chmod 750 "$run/sessions"
chgrp "$web_group" "$run/sessions"
chown "$web_user" "$run/log"
if [ "$(id -u)" -eq 0 ] && ! setpriv --reuid="$web_user" --regid="$web_group" --clear-groups \
    test -x "$pkg/web/cgi-bin/orvane"; then
  echo "run: $web_user cannot reach $pkg; move the checkout where that user may read it" >&2
  exit 1
fi

port=${ORVANE_PORT:-8080}
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
privileges=
[ "$(id -u)" -eq 0 ] && privileges="server.username = \"$web_user\"
server.groupname = \"$web_group\""
cat >"$run/lighttpd.conf" <<CONF
server.modules = ("mod_access", "mod_setenv")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$run/www"
server.errorlog = "$run/log/lighttpd-error.log"
$privileges
setenv.add-environment = ("LD_LIBRARY_PATH" => "$platform/lib")
include "$pkg/conf/lighttpd-orvane.conf"
CONF

lighttpd_pid=
token=
cleanup() {
  trap - EXIT INT TERM HUP
  echo
  echo "run: stopping"
  [ -n "$lighttpd_pid" ] && kill "$lighttpd_pid" 2>/dev/null && wait "$lighttpd_pid" 2>/dev/null || true
  "$pkg/init/orvane.sh" stop || true
  [ -n "$token" ] && "$platform/bin/nas-session" revoke "$token" || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM

"$pkg/init/orvane.sh" start
token=$("$platform/bin/nas-session" create --user admin --apps orvane --ttl 86400)
/usr/sbin/lighttpd -D -f "$run/lighttpd.conf" &
lighttpd_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

url="http://127.0.0.1:$port/orvane/cgi-bin/orvane"
ctl="$platform/bin/ondrelctl"
cat <<INFO

Open the app's page (the session is in the address's fragment):
  http://127.0.0.1:$port/orvane/#sid=$token

orvane is served at $url (lighttpd runs as $( [ -n "$privileges" ] && echo "$web_user" || id -un ))
Session for user "admin": sid=$token

Requests (each answers with one line of JSON):
  curl --data 'sid=$token&act=get_information' '$url'
  curl --data 'sid=$token&act=executing_step' '$url'
  curl --data 'sid=$token&act=unbind_activate_key' '$url'    # takes 8 seconds
  curl --data 'sid=$token&act=reset_setting' '$url'          # takes 8 seconds
  curl --data 'act=get_information' '$url'                   # no session: error 5000

What happens outside, on the stand-in client:
  $ctl bind alice        # the account owner binds the offered code
  $ctl step next         # the set-up flow moves on
  $ctl network down      # the network drops
  $ctl server down       # the client's server becomes unreachable
  $ctl show              # the client's whole state
  $pkg/init/orvane.sh status

Settings file: $pkg/etc/orvane.conf
Press Ctrl-C to stop.
INFO
wait "$lighttpd_pid" || true
