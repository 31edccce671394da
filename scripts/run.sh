#!/usr/bin/env bash
# Runs the system for real on 127.0.0.1, laid out as on a NAS in one run
# folder RUN: the app package installed under RUN/pkg, the platform's
# stand-ins under RUN/platform, the session store in RUN/sessions and the
# client's home in RUN/ondrel. A staging build compiles these paths and the
# web server's group in, and gives the installed programs a run path to
# RUN/platform/lib, so every command printed works from a plain shell. The
# package goes in from the staging build's archive, with its INFO, so that
# the init script's check finds no problem in a fresh run.
#
# RUN is ORVANE_RUN_DIR when set (an absolute path; kept after the run);
# else run/ in the checkout when the web server's user can reach it; else a
# fresh folder under /tmp, removed when the run stops. The package's init
# script sets up the folders and starts the client; lighttpd serves the
# package's own snippet (scripts/web-server-conf.sh). Started as root,
# lighttpd drops to the web server's user (ORVANE_WEB_USER, default
# www-data) and group (ORVANE_WEB_GROUP, default www-data); started by an
# ordinary user, it runs as that user. Ctrl-C (or closing the terminal)
# stops all it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
if [ "$(id -u)" -eq 0 ]; then
  web_user=${ORVANE_WEB_USER:-www-data}
  web_group=${ORVANE_WEB_GROUP:-www-data}
else
  web_user=$(id -un)
  web_group=$(id -gn)
fi

# reaches PATH: the web server's user may open PATH (search it, run it).
reaches() {
  [ "$(id -u)" -ne 0 ] || setpriv --reuid="$web_user" --regid="$web_group" --init-groups test -x "$1"
}

temporary=
if [ -n "${ORVANE_RUN_DIR:-}" ]; then
  [[ $ORVANE_RUN_DIR == /* ]] || { echo "run: ORVANE_RUN_DIR must be an absolute path" >&2; exit 2; }
  run=$ORVANE_RUN_DIR
  mkdir -p "$run"
elif reaches "$root"; then
  run=$root/run
  mkdir -p "$run"
else
  run=$(mktemp -d /tmp/orvane-run.XXXXXX)
  temporary=$run
fi
pkg=$run/pkg
platform=$run/platform
chmod 755 "$run"

started=
lighttpd_pid=
token=
cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$started" ]; then
    echo
    echo "run: stopping"
  fi
  [ -n "$lighttpd_pid" ] && kill "$lighttpd_pid" 2>/dev/null && wait "$lighttpd_pid" 2>/dev/null || true
  [ -n "$started" ] && "$pkg/init/orvane.sh" stop || true
  [ -n "$token" ] && "$platform/bin/nas-session" revoke "$token" || true
  [ -z "$temporary" ] || rm -rf -- "$temporary"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM

reaches "$run" || { echo "run: $web_user cannot reach $run; set ORVANE_RUN_DIR to a folder that it can" >&2; exit 1; }

echo "run: building the staging build (build/staging)"
build=$root/build/staging
cmake --preset staging -DCMAKE_INSTALL_PREFIX="$pkg" -DORVANE_PREFIX="$pkg" \
  -DORVANE_CONF_PATH="$pkg/etc/orvane.conf" -DNAS_PLATFORM_PREFIX="$platform" \
  -DNAS_PLATFORM_RPATH="$platform/lib" -DONDREL_PROGRAM_DEFAULT="$platform/libexec/ondrel/ondreld" \
  -DNAS_SESSION_STORE_DEFAULT="$run/sessions" -DONDREL_HOME_DEFAULT="$run/ondrel" \
  -DORVANE_WEB_GROUP="$web_group" >/dev/null
cmake --build --preset staging -j"$(nproc)" >/dev/null
# The package goes in as on a NAS: its archive, as packaging/ makes it (with
# INFO), unpacked at /; it holds files only, all under RUN/pkg.
archive=$build/archive/$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake").tar.gz
cpack --config "$build/CPackConfig.cmake" -B "$build/archive" >/dev/null
tar xzf "$archive" -C /
cmake --install "$build" --component dev >/dev/null

mkdir -p "$run/sessions"
chmod 750 "$run/sessions"
chgrp "$web_group" "$run/sessions"

port=${ORVANE_PORT:-8080}
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
as_web=()
[ "$(id -u)" -eq 0 ] && as_web=(--user "$web_user" --group "$web_group")
scripts/web-server-conf.sh --package "$pkg" --state "$run" --port "$port" "${as_web[@]}" >"$run/lighttpd.conf"

started=yes
"$pkg/init/orvane.sh" start
token=$("$platform/bin/nas-session" create --user admin --apps orvane --ttl 86400)
# In a session of its own, with no terminal: no CGI it runs can reach the
# terminal this run was started from (the client, which the init script
# or a request starts, makes its own session too).
# It gets no descriptor of its caller's but the three (a caller's pipe or
# a test's would reach every CGI).
(
  for fd in /proc/$BASHPID/fd/*; do
    fd=${fd##*/}
    [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-"
  done
  exec setsid /usr/sbin/lighttpd -D -f "$run/lighttpd.conf" </dev/null >>"$run/log/lighttpd-output.log" 2>&1
) &
lighttpd_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

url="http://127.0.0.1:$port/orvane/cgi-bin/orvane"
ctl=$(printf %q "$platform/bin/ondrelctl")
init=$(printf %q "$pkg/init/orvane.sh")
cat <<INFO

Open the app's page (the session is in the address's fragment):
  http://127.0.0.1:$port/orvane/#sid=$token

orvane is served at $url (lighttpd runs as $( [ ${#as_web[@]} -gt 0 ] && echo "$web_user" || id -un ))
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
  $init status

Settings file: $pkg/etc/orvane.conf
The package's archive (for $init upgrade): $archive
This run's files (package, stand-ins, sessions, client's home): $run${temporary:+ (removed when the run stops)}
Press Ctrl-C to stop.
INFO
wait "$lighttpd_pid" || true
