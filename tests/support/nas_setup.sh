# Shared by the NAS tests (source it with BUILD_DIR PREFIX as "$@"): a NAS
# inside a private mount namespace, with tmpfs over /usr/local and /var/lib.
#   nas_install        unpacks the package archive into / (as a NAS does)
#                      and the platform's stand-ins from the dev component
#   nas_serve          starts lighttpd, dropping to the web server's user,
#                      with the package's own snippet
#   act ACTION         one request to orvane through lighttpd, its reply line
#   ctl ARG...         the stand-in client's ondrelctl
#   clients            how many clients run in this namespace
# Needs root; otherwise the test is reported skipped (exit 77).
if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root (mount namespace, a web server that drops privileges)"; exit 77; fi
if [ -z "${ORVANE_IN_NAMESPACE:-}" ]; then
  exec env ORVANE_IN_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
build=$1 prefix=$2
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
web_user=www-data
init=$prefix/init/orvane.sh
client_home=/var/lib/ondrel
store=/var/lib/nas-platform/sessions
work=$(mktemp -d)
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
  rm -rf "$work"
}
trap nas_cleanup EXIT

nas_install() {
  mount -t tmpfs -o mode=0755 tmpfs /usr/local
  mount -t tmpfs -o mode=0755 tmpfs /var/lib
  cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null || exit 1
  archive=$(ls "$work"/pkg/orvane-*.tar.gz | grep -v -- '-debug\.tar\.gz$')
  tar xzf "$archive" -C / || exit 1
  DESTDIR=/ cmake --install "$build" --component dev >/dev/null || exit 1
  export LD_LIBRARY_PATH=/usr/local/lib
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
