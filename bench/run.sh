#!/usr/bin/env bash
# Times each action of the shipped 32-bit orvane, run as the web server runs
# it, against the stand-in client and the real settings-file library (in a
# private mount namespace, as the tests do). Prints hyperfine's figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
b=$root/build/i386
work=$(mktemp -d)
export NAS_SESSION_STORE=$work/sessions ONDREL_HOME=$work/client ONDREL_PROGRAM=$b/platform/client/ondreld
trap '"$b/service/orvaneservice" stop; rm -rf "$work"' EXIT
mkdir "$work/settings"
cp packaging/orvane.conf "$work/settings/"
sid=$("$b/platform/cgi/nas-session" create --user bench)
"$b/service/orvaneservice" start
run="$b/tests/with-settings-dir $work/settings $b/web/orvane"
export REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1
hyperfine --warmup 20 --runs 300 -N \
  -n "no session" "env QUERY_STRING=act=get_information $run" \
  -n "unknown act" "env QUERY_STRING=sid=$sid&act=none $run" \
  -n "executing_step" "env QUERY_STRING=sid=$sid&act=executing_step $run" \
  -n "get_information" "env QUERY_STRING=sid=$sid&act=get_information $run" \
  -n "orvaneservice start (running)" "$b/service/orvaneservice start"
