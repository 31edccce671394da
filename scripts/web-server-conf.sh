#!/usr/bin/env bash
# Writes the lighttpd configuration that serves an installed orvane package
# on 127.0.0.1, the one web server set-up of the run command, the
# benchmark and every test that serves. The package's own snippet
# (PACKAGE/conf/lighttpd-orvane.conf) is included as it ships; when the
# package lies elsewhere than the prefix that its snippet names (a DESTDIR
# install), a copy with that prefix replaced is included instead.
#
#   web-server-conf.sh --package DIR --state DIR --port N [--user NAME --group NAME]
#                      [--env NAME=VALUE]... [--max-connections N] > lighttpd.conf
#
# STATE gets www/ (an empty document root), tmp/ (where the server keeps
# request bodies while it reads them, server.upload-dirs) and log/ (the
# server's error log, log/lighttpd-error.log, and the CGI's standard error,
# log/cgi-error.log: the loader's messages when orvane cannot start), tmp/
# and log/ owned by --user when given. With --user and
# --group, lighttpd (started as root) drops to them. Each --env is set in
# the CGI's environment. Exit status 2 on bad arguments.
set -euo pipefail
usage() { echo "usage: web-server-conf.sh --package DIR --state DIR --port N [--user NAME --group NAME] [--env NAME=VALUE]... [--max-connections N]" >&2; exit 2; }
package= state= port= user= group= max_connections=
envs=()
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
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

# A lighttpd string: backslashes and double quotes escaped.
quoted() { local s=${1//\\/\\\\}; printf '"%s"' "${s//\"/\\\"}"; }

snippet=$package/conf/lighttpd-orvane.conf
[ -r "$snippet" ] || { echo "web-server-conf.sh: no web server snippet at $snippet" >&2; exit 1; }
built=$(sed -n 's#^alias\.url += ("/orvane/" => "\(.*\)/web/")$#\1#p' "$snippet")
[ -n "$built" ] || { echo "web-server-conf.sh: $snippet names no package folder" >&2; exit 1; }
mkdir -p "$state/www" "$state/log" "$state/tmp"
chmod 755 "$state/www" "$state/log"
chmod 700 "$state/tmp"
[ -n "$user" ] && [ "$(id -u)" -eq 0 ] && chown "$user:$group" "$state/log" "$state/tmp"
if [ "$built" != "$package" ]; then
  # Replaces the prefix as a literal string, whatever characters it holds.
  BUILT=$built PACKAGE=$package perl -pe 's/\Q$ENV{BUILT}\E/$ENV{PACKAGE}/g' "$snippet" >"$state/lighttpd-orvane.conf"
  snippet=$state/lighttpd-orvane.conf
fi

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
  line="setenv.add-environment = ("
  sep=
  for e in "${envs[@]}"; do line+="$sep$(quoted "${e%%=*}") => $(quoted "${e#*=}")"; sep=", "; done
  echo "$line)"
fi
echo "include $(quoted "$snippet")"
