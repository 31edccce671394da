#!/usr/bin/env bash
# Runs the system for real on 127.0.0.1: lighttpd serving orvane as a CGI
# program, the stand-in download client, and a fresh login session. Uses a
# staging build whose settings file lies in run/etc; everything it makes
# stays in run/. Ctrl-C (or closing the terminal) stops all it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
echo "run: building the staging build (build/staging)"
cmake --preset staging >/dev/null
cmake --build --preset staging -j"$(nproc)" >/dev/null
build=$root/build/staging

run=$root/run
mkdir -p "$run/etc" "$run/www/cgi-bin" "$run/log"
chmod 700 "$run"
[ -f "$run/etc/orvane.conf" ] || cp packaging/orvane.conf "$run/etc/orvane.conf"
cp "$build/web/orvane" "$run/www/cgi-bin/orvane"

port=${ORVANE_PORT:-8080}
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done

export NAS_SESSION_STORE=$run/sessions
export ONDREL_HOME=$run/ondrel
export ONDREL_PROGRAM=$build/platform/client/ondreld

# Only the CGI program is served: no folder listing (mod_dirlisting is not
# loaded), and the session store, settings and client folder lie outside
# the document root.
cat >"$run/lighttpd.conf" <<CONF
server.modules = ("mod_access", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$run/www"
server.errorlog = "$run/log/lighttpd-error.log"
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("/orvane" => "") }
else \$HTTP["url"] =~ "" { url.access-deny = ("") }
setenv.add-environment = (
  "NAS_SESSION_STORE" => "$NAS_SESSION_STORE",
  "ONDREL_HOME" => "$ONDREL_HOME",
  "ONDREL_PROGRAM" => "$ONDREL_PROGRAM",
)
CONF

lighttpd_pid=
token=
cleanup() {
  trap - EXIT INT TERM HUP
  echo
  echo "run: stopping"
  [ -n "$lighttpd_pid" ] && kill "$lighttpd_pid" 2>/dev/null && wait "$lighttpd_pid" 2>/dev/null || true
  "$build/service/orvaneservice" stop
  [ -n "$token" ] && "$build/platform/cgi/nas-session" revoke "$token" || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM

"$build/service/orvaneservice" start
token=$("$build/platform/cgi/nas-session" create --user admin --apps orvane --ttl 86400)
lighttpd -D -f "$run/lighttpd.conf" &
lighttpd_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

url="http://127.0.0.1:$port/cgi-bin/orvane"
ctl="ONDREL_HOME=$ONDREL_HOME $build/platform/client/ondrelctl"
cat <<INFO

orvane is served at $url
Session for user "admin": sid=$token

Requests (each answers with one line of JSON):
  curl '$url?sid=$token&act=get_information'
  curl '$url?sid=$token&act=executing_step'
  curl '$url?sid=$token&act=unbind_activate_key'    # takes 8 seconds
  curl '$url?sid=$token&act=reset_setting'          # takes 8 seconds
  curl --data 'sid=$token&act=get_information' '$url'
  curl '$url?act=get_information'                   # no session: error 5000

What happens outside, on the stand-in client:
  $ctl bind alice        # the account owner binds the offered code
  $ctl step next         # the set-up flow moves on
  $ctl network down      # the network drops
  $ctl server down       # the client's server becomes unreachable
  $ctl show              # the client's whole state

Settings file: $run/etc/orvane.conf
Press Ctrl-C to stop.
INFO
wait "$lighttpd_pid" || true
