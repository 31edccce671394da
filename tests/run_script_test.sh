#!/usr/bin/env bash
# scripts/run.sh started with descriptors of its caller's open beside the
# three, as a shell's redirection or a test harness leaves them (a file at
# 10, a pipe at 251): lighttpd, a CGI that it runs and the client hold none
# of them, and the stop (SIGTERM) ends all that the run started.
#   run_script_test.sh SOURCE_DIR TAG
set -uo pipefail
source "$(dirname "$0")/support/check.sh"
source_dir=$1 tag=$2
# Its name carries the tag, by which NoProcessLeft knows what it left.
work=$(mktemp -d -t "orvane-test-$tag-XXXXXX")
chmod 755 "$work"
run=$work/run
runner= server= client= cgi= request=

cleanup() {
  [ -z "$runner" ] || { kill -TERM "$runner" 2>/dev/null; wait_for 30 dead "$runner"; kill -KILL "$runner" 2>/dev/null; }
  local pid
  for pid in $server $client $cgi $request; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
dead() { ! kill -0 "$1" 2>/dev/null; }

echo "the caller's own" >"$work/marker"
mkfifo "$work/pipe"
port=$((28000 + RANDOM % 2000))
# A FIFO opened for reading and writing does not wait for a peer.
ORVANE_RUN_DIR=$run ORVANE_PORT=$port setsid "$source_dir/scripts/run.sh" \
  10<"$work/marker" 251<>"$work/pipe" </dev/null >"$work/out" 2>&1 &
runner=$!
# It builds the staging build first.
if ! wait_for 600 grep -q '^Press Ctrl-C to stop' "$work/out"; then
  echo "run.sh did not come up; its output:"
  cat "$work/out"
  exit 1
fi

# holds_callers PID: PID has the caller's file or pipe open; says which.
holds_callers() {
  local fd target found=1
  for fd in /proc/"$1"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    case $target in
      "$work/marker" | "$work/pipe") echo "  pid $1 holds $target at ${fd##*/}"; found=0 ;;
    esac
  done
  return $found
}
# The run's own lighttpd, known by its configuration file.
for pid in $(pgrep -x lighttpd); do
  grep -qF "$run/lighttpd.conf" "/proc/$pid/cmdline" 2>/dev/null && server=$pid
done
client=$(cat "$run/ondrel/ondrel.pid" 2>/dev/null)
check "run.sh itself was handed the two" holds_callers "$runner" >/dev/null
check "the run's lighttpd runs" test -n "$server"
check "the client runs" test -n "$client"
check "lighttpd holds none of the caller's descriptors" expect_exit 1 holds_callers "$server"
check "the client holds none of the caller's descriptors" expect_exit 1 holds_callers "$client"

# A CGI, caught while it runs: an unbinding takes 8 seconds.
token=$(sed -n 's/^Session for user "admin": sid=//p' "$work/out")
url=$(sed -n 's/^orvane is served at \([^ ]*\) .*/\1/p' "$work/out")
curl -s --max-time 30 --data "sid=$token&act=unbind_activate_key" "$url" >"$work/reply" &
request=$!
cgi_runs() { cgi=$(pgrep -P "$server" | head -n 1); [ -n "$cgi" ]; }
check "a CGI runs during the unbinding" wait_for 10 cgi_runs
check "the CGI holds none of the caller's descriptors" expect_exit 1 holds_callers "$cgi"
wait "$request"
request=
check "and it answered" grep -q '"success"' "$work/reply"

kill -TERM "$runner"
check "the stop ends run.sh" wait_for 60 dead "$runner"
wait "$runner" 2>/dev/null
runner=
check "and lighttpd" dead "$server"
check "and the client" wait_for 10 dead "$client"
checks_done
