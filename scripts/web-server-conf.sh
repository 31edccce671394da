#!/usr/bin/env bash
# Writes the configuration of a web server that serves an installed orvane
# package on 127.0.0.1: lighttpd's (the default), the one web server set-up
# of the run command, the benchmark and every test that serves; and
# Apache's, nginx's and busybox httpd's, for the tests of those servers.
# The package's own snippet (PACKAGE/conf/lighttpd-orvane.conf,
# apache2-orvane.conf, nginx-orvane.conf) is included as it ships; when the
# package lies elsewhere than the prefix that its snippet names (a DESTDIR
# install), a copy with that prefix replaced is included instead.
#
#   web-server-conf.sh [--server lighttpd|apache2|nginx|busybox] --package DIR --state DIR --port N
#                      [--user NAME --group NAME] [--env NAME=VALUE]... [--max-connections N] > CONFIG
#
# STATE gets www/ (an empty document root), tmp/ (where the server keeps
# request bodies while it reads them, server.upload-dirs) and log/ (the
# server's error log, log/lighttpd-error.log, and the CGI's standard error,
# log/cgi-error.log: the loader's messages when orvane cannot start), tmp/
# and log/ owned by --user when given. With --user and
# --group, lighttpd (started as root) drops to them. Each --env is set in
# the CGI's environment. Exit status 2 on bad arguments.
#
# Apache (apache2 -f CONFIG -DFOREGROUND) logs to log/apache2-error.log,
# the CGI's standard error included, and sets each --env with SetEnv.
# nginx (nginx -c CONFIG -e STATE/log/nginx-error.log) runs no CGI: it
# hands orvane to fcgiwrap on STATE/run/fcgiwrap.socket (run/ owned by
# --user), whose own environment orvane gets; --env is refused. busybox
# httpd cannot run a CGI program at /orvane/cgi-bin/orvane: CONFIG is the
# package's conf/busybox-httpd.conf, and STATE/www becomes the home of an
# app's own busybox httpd (busybox httpd -f -c CONFIG -h STATE/www), laid
# out as docs/administration.md says: the page at /, orvane behind the
# package's gate at /cgi-bin/orvane. Its CGI gets busybox's own
# environment; --env is refused.
set -euo pipefail
usage() { echo "usage: web-server-conf.sh [--server lighttpd|apache2|nginx|busybox] --package DIR --state DIR --port N [--user NAME --group NAME] [--env NAME=VALUE]... [--max-connections N]" >&2; exit 2; }
server=lighttpd package= state= port= user= group= max_connections=
envs=()
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --server) server=$2 ;;
    --package) package=$2 ;;
    --state) state=$2 ;;
    --port) port=$2 ;;
    --user) user=$2 ;;
    --group) group=$2 ;;
    --env) [[ $2 == [A-Za-z_]*=* ]] || usage; envs+=("$2") ;;
    --max-connections) max_connections=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$package" ] && [ -n "$state" ] && [[ $port =~ ^[0-9]+$ ]] || usage
{ [ -n "$user" ] && [ -n "$group" ]; } || { [ -z "$user" ] && [ -z "$group" ]; } || usage
case $server in
  lighttpd | apache2) ;;
  nginx | busybox) [ ${#envs[@]} -eq 0 ] || usage ;;
  *) usage ;;
esac

# A lighttpd string: backslashes and double quotes escaped.
quoted() { local s=${1//\\/\\\\}; printf '"%s"' "${s//\"/\\\"}"; }

# The package's file NAME of conf/, or a copy in STATE with the built
# prefix replaced (as a literal string, whatever characters it holds) when
# the package lies elsewhere.
built=$(sed -n 's#^alias\.url += ("/orvane/" => "\(.*\)/web/")$#\1#p' "$package/conf/lighttpd-orvane.conf" 2>/dev/null) || true
[ -n "$built" ] || { echo "web-server-conf.sh: $package/conf/lighttpd-orvane.conf names no package folder" >&2; exit 1; }
package_file() {
  local file=$package/conf/$1
  [ -r "$file" ] || { echo "web-server-conf.sh: no $file" >&2; exit 1; }
  if [ "$built" != "$package" ]; then
    BUILT=$built PACKAGE=$package perl -pe 's/\Q$ENV{BUILT}\E/$ENV{PACKAGE}/g' "$file" >"$state/$1"
    chmod --reference="$file" "$state/$1"
    file=$state/$1
  fi
  printf '%s\n' "$file"
}
mkdir -p "$state/www" "$state/log" "$state/tmp"
chmod 755 "$state/www" "$state/log"
chmod 700 "$state/tmp"
[ -n "$user" ] && [ "$(id -u)" -eq 0 ] && chown "$user:$group" "$state/log" "$state/tmp"

lighttpd_conf() {
  local snippet
  snippet=$(package_file lighttpd-orvane.conf)
  echo 'server.modules = ("mod_access", "mod_setenv")'
  echo 'server.bind = "127.0.0.1"'
  echo "server.port = $port"
  echo "server.document-root = $(quoted "$state/www")"
  echo "server.errorlog = $(quoted "$state/log/lighttpd-error.log")"
  echo "server.breakagelog = $(quoted "$state/log/cgi-error.log")"
  echo "server.upload-dirs = ($(quoted "$state/tmp"))"
  [ -n "$max_connections" ] && echo "server.max-connections = $max_connections"
  if [ -n "$user" ]; then
    echo "server.username = $(quoted "$user")"
    echo "server.groupname = $(quoted "$group")"
  fi
  if [ ${#envs[@]} -gt 0 ]; then
    local line="setenv.add-environment = (" sep= e
    for e in "${envs[@]}"; do line+="$sep$(quoted "${e%%=*}") => $(quoted "${e#*=}")"; sep=", "; done
    echo "$line)"
  fi
  echo "include $(quoted "$snippet")"
}

# The modules that the Apache snippet needs, and prefork's mod_cgi.
apache2_conf() {
  local snippet m e
  snippet=$(package_file apache2-orvane.conf)
  mkdir -p "$state/run"
  for m in mpm_prefork authz_core alias cgi mime dir allowmethods headers env; do
    echo "LoadModule ${m}_module /usr/lib/apache2/modules/mod_$m.so"
  done
  echo "ServerRoot $(quoted "$state")"
  echo "ServerName 127.0.0.1"
  echo "Listen 127.0.0.1:$port"
  echo "PidFile $(quoted "$state/run/apache2.pid")"
  echo "DefaultRuntimeDir $(quoted "$state/run")"
  echo "ErrorLog $(quoted "$state/log/apache2-error.log")"
  echo "TypesConfig /dev/null"
  echo "StartServers 2"
  [ -n "$max_connections" ] && echo "MaxRequestWorkers $max_connections"
  if [ -n "$user" ]; then
    echo "User $user"
    echo "Group $group"
  fi
  echo "DocumentRoot $(quoted "$state/www")"
  echo "<Directory />"
  echo "  Options None"
  echo "  AllowOverride None"
  echo "  Require all denied"
  echo "</Directory>"
  for e in "${envs[@]}"; do echo "SetEnv ${e%%=*} $(quoted "${e#*=}")"; done
  echo "Include $(quoted "$snippet")"
}

# fcgiwrap's socket in run/, which its user makes.
nginx_conf() {
  local snippet t
  snippet=$(package_file nginx-orvane.conf)
  mkdir -p "$state/run"
  [ -n "$user" ] && [ "$(id -u)" -eq 0 ] && chown "$user:$group" "$state/run"
  SOCKET=$state/run/fcgiwrap.socket perl -pe 's#unix:/run/fcgiwrap\.socket#unix:$ENV{SOCKET}#' "$snippet" >"$state/nginx-site.conf"
  snippet=$state/nginx-site.conf
  echo "daemon off;"
  echo "pid $(quoted "$state/run/nginx.pid");"
  echo "error_log $(quoted "$state/log/nginx-error.log");"
  [ -n "$user" ] && echo "user $user $group;"
  echo "events { worker_connections ${max_connections:-256}; }"
  echo "http {"
  echo "  access_log off;"
  for t in client_body fastcgi proxy uwsgi scgi; do echo "  ${t}_temp_path $(quoted "$state/tmp/$t");"; done
  echo "  server {"
  echo "    listen 127.0.0.1:$port;"
  echo "    root $(quoted "$state/www");"
  echo "    include $(quoted "$snippet");"
  echo "  }"
  echo "}"
}

# The app's own home: every name of the package's web/ but cgi-bin, and
# cgi-bin/orvane the gate.
busybox_conf() {
  local gate name
  gate=$(package_file cgi-method-gate)
  mkdir -p "$state/www/cgi-bin"
  for name in "$package"/web/*; do
    [ "${name##*/}" = cgi-bin ] || ln -sfn "$name" "$state/www/${name##*/}"
  done
  ln -sfn "$gate" "$state/www/cgi-bin/orvane"
  cat "$(package_file busybox-httpd.conf)"
}

"${server}_conf"
