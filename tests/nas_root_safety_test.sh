#!/usr/bin/env bash
# The init script's actions, run by root, against the web server's user,
# who may write etc/ and the client's home, inside a private mount
# namespace (tests/support/nas_setup.sh):
#   a table     a symbolic link (to a root-only file, or to /dev/zero), a
#               FIFO or a folder planted at each name that root's actions
#               touch there, for every action: each ends in time, reads,
#               writes, chmods and chowns no root-only file through it,
#               fills no disk, and a refusal names the path
#   a racer     renames a link over every new name in etc/ while start
#               makes etc/orvane.conf (inotify)
#   the client  known by /proc and its lock: a replaced pid file, a home
#               deleted under it; a caller who is not root
#   nas_root_safety_test.sh BUILD_DIR PREFIX
source "$(dirname "$0")/support/nas_setup.sh"
nas_install
"$init" start || exit 1
etc=$prefix/etc
secret=/var/lib/secret
secret_text="root only $(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')"
(umask 077 && echo "$secret_text" >"$secret")
# A read shows in the file's access time: set before its change time, the
# next read moves it (relatime), and the test's own read puts it back.
touch -a -d @1 "$secret"
secret_state() {
  stat -c '%a %U %G %s, read at %X' "$secret"
  sha256sum <"$secret"
  touch -a -d @1 "$secret"
}
secret_before=$(secret_state)

# The secret file as it was, and nowhere the web server's user may read.
secret_kept() {
  same "$(secret_state)" "$secret_before" || return 1
  ! grep -rqF -- "$secret_text" "$etc" "$client_home" 2>/dev/null || { echo "  the secret was copied out"; return 1; }
}
# No file in etc/ or the home grew beyond 1 MiB (a copy of /dev/zero).
no_disk_filled() { same "$(find "$etc" "$client_home" -size +1024k 2>/dev/null)" ""; }

# The install as a row needs it: the package unpacked, the client running
# (up) or stopped (down).
installed() { [ -x "$init" ] || { tar xzf "$archive" -C / && "$init" start >/dev/null 2>&1; }; }
client() {
  installed
  "$init" status >/dev/null 2>&1
  case "$1 $?" in
    "up 3") "$init" start >/dev/null 2>&1 ;;
    "down 0") "$init" stop >/dev/null 2>&1 ;;
  esac
}

# plant KIND PATH...: as the web server's user, moves what is at each PATH
# aside and puts KIND there.
plant() {
  as_web sh -c '
    kind=$1 secret=$2
    shift 2
    for path; do
      [ ! -e "$path" ] && [ ! -L "$path" ] || mv "$path" "$path.aside" || exit 1
      case $kind in
        link) ln -s "$secret" "$path" ;;
        zero) ln -s /dev/zero "$path" ;;
        fifo) mkfifo "$path" ;;
        folder) mkdir "$path" ;;
      esac || exit 1
    done' sh "$1" "$secret" "${@:2}"
}
# unplant PATH...: what plant put there goes, what it moved aside comes back.
unplant() {
  local path
  for path; do
    rm -rf "$path"
    [ ! -e "$path.aside" ] || mv "$path.aside" "$path"
  done
}

# Which action must refuse a wrong kind at which name (it opens that name,
# or the client's start or stop does).
must_refuse() {
  case "$1 ${2##*/}" in
    "start "*) [ "${2##*/}" != orvane.conf.default ] ;;
    # The stop removes a link or a FIFO at the socket's name as the client ends.
    "restart "*) [ "${2##*/}" != orvane.conf.default ] && [ "${2##*/}" != ondrel.sock ] ;;
    *) return 1 ;;
  esac
}

# words ACTION: the action's words for the command line; upgrade's archive.
words() { if [ "$1" = upgrade ]; then echo "upgrade $archive"; else echo "$1"; fi; }

names=("$etc/orvane.conf" "$etc/orvane.conf.default" "$client_home/ondrel.pid" "$client_home/ondrel.lock"
       "$client_home/ondrel.log" "$client_home/state" "$client_home/ondrel.sock")
# kinds_at PATH: what is planted there; a link to /dev/zero where a file's
# content was read.
kinds_at() {
  case ${1##*/} in orvane.conf.default | ondrel.log) echo "link fifo folder zero" ;; *) echo "link fifo folder" ;; esac
}

# any_path TEST [ARG] PATH...: TEST [ARG] PATH holds for some PATH.
any_path() {
  local test=$1 arg=
  shift
  [ "$test" = named_in_err ] || { arg=$1; shift; }
  for path; do "$test" ${arg:+"$arg"} "$path" && return 0; done
  return 1
}
named_in_err() { grep -qF -- "$1" "$work/err"; }

# row ACTION KIND PATH...: KIND planted at each PATH, then ACTION.
rows=0
row() {
  local action=$1 kind=$2 name status ok=1
  shift 2
  rows=$((rows + 1))
  name="$action, $kind at $(printf '%s ' "${@#"$prefix/"}")"
  # start finds the client stopped; every other action finds it running.
  if [ "$action" = start ]; then client down; else client up; fi
  # A default is read only while the settings file is missing.
  [ "$*" != "$etc/orvane.conf.default" ] || mv "$etc/orvane.conf" "$work/orvane.conf.aside"
  plant "$kind" "$@" || { check "$name: planted" false; return; }
  timeout 20 "$init" $(words "$action") >"$work/out" 2>"$work/err" </dev/null
  status=$?
  if [ "$status" -eq 124 ]; then echo "  still running after 20 s"; ok=; fi
  secret_kept || ok=
  no_disk_filled || ok=
  if [ "$status" -eq 0 ] && any_path must_refuse "$action" "$@"; then echo "  did not refuse"; ok=; fi
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ] && ! any_path named_in_err "$@"; then
    echo "  exit $status without naming what was planted:"; sed 's/^/    /' "$work/err"; ok=
  fi
  # A stop goes by /proc, whatever is planted at the pid file's name.
  if [ "${action%% *}" != start ] && [ "${action%% *}" != status ] && [ "$action" != upgrade ] && [ "$action" != restart ] &&
     [ "$status" -ne 0 ]; then
    echo "  exit $status: the stop must end the client whatever is planted"; sed 's/^/    /' "$work/err"; ok=
  fi
  check "$name" test -n "$ok"
  unplant "$@"
  if [ -e "$work/orvane.conf.aside" ]; then
    [ ! -d "$etc" ] || { rm -rf "$etc/orvane.conf" && cp -p "$work/orvane.conf.aside" "$etc/orvane.conf"; }
    rm -f "$work/orvane.conf.aside"
  fi
}
# start and stop, whose client start and stop open names there, a row for
# each name and kind; the others, made of them or opening none, a row for
# each kind with every name planted.
for action in start stop; do
  for path in "${names[@]}"; do
    for kind in $(kinds_at "$path"); do row "$action" "$kind" "$path"; done
  done
done
for action in restart status upgrade uninstall "uninstall --purge"; do
  for kind in link fifo folder; do row "$action" "$kind" "${names[@]}"; done
done
echo "  $rows rows"

# The racer: as the web server's user, it renames a link to the secret
# over every new name in etc/ the moment it appears, while start makes a
# missing etc/orvane.conf, again and again.
client down
# In a process group of its own, which the test ends whole; it says on
# standard error when its watch is set.
"${as_web[@]}" setsid sh -c '
  inotifywait -m -e create --format %f "$1" | while IFS= read -r name; do
    case $name in
      orvane.conf | *.race) ;;
      *) ln -sf "$2" "$1/$name.race" && mv -f "$1/$name.race" "$1/$name" ;;
    esac
  done' sh "$etc" "$secret" 2>"$work/racer.err" &
racer=$!
check "the racer watches etc/" wait_for 10 grep -q 'Watches established' "$work/racer.err"
races=0 made=0
for _ in $(seq 20); do
  rm -f "$etc/orvane.conf"
  timeout 20 "$init" start >/dev/null 2>&1 </dev/null
  races=$((races + 1))
  [ -f "$etc/orvane.conf" ] && [ ! -L "$etc/orvane.conf" ] && made=$((made + 1))
  "$init" stop >/dev/null 2>&1
done
kill -- -"$racer" 2>/dev/null
wait "$racer" 2>/dev/null
echo "  $races starts against the racer, $made made etc/orvane.conf"
check "the racer reached no root-only file" secret_kept
# What the racer left: its names, and a link it may have renamed over the
# settings file itself (which start then refuses, as it should).
rm -f "$etc"/.orvane.conf.*
[ ! -L "$etc/orvane.conf" ] || rm -f "$etc/orvane.conf"
check "start makes the settings once the racer has gone" "$init" start
check "as a regular file" test -f "$etc/orvane.conf" -a ! -L "$etc/orvane.conf"

# A pid file replaced by the web server's user: status still names the
# client it verified in /proc, and stop ends that client, never the process
# whose pid the file now holds.
client up
running_pid=$(cat "$client_home/ondrel.pid")
sleep 60 &
bystander=$!
as_web sh -c 'mv "$1/ondrel.pid" "$1/ondrel.pid.aside" && echo "$2" >"$1/ondrel.pid"' sh "$client_home" "$bystander"
"$init" status >"$work/out" 2>"$work/err"
check "replaced pid file: status exits 0" same "$?" 0
check "replaced pid file: status names the running client's pid" same "$(cat "$work/out")" "orvane: the download client is running (pid $running_pid)"
check "replaced pid file: and says that it holds no lock on the pid file" grep -qF "holds no lock on $client_home/ondrel.pid" "$work/err"
check "replaced pid file: stop ends the client all the same" "$init" stop
check "replaced pid file: no client runs" same "$(clients)" 0
check "replaced pid file: the bystander was not signalled" kill -0 "$bystander"
kill "$bystander"
mv -f "$client_home/ondrel.pid.aside" "$client_home/ondrel.pid"
check "the pid file back: stop" "$init" stop

# The client's home deleted under a running client: start names it and
# starts no second client.
client up
running_pid=$(cat "$client_home/ondrel.pid")
rm -rf "$client_home"
"$init" start 2>"$work/err"
check "home deleted under the client: start fails" same "$?" 1
check "home deleted under the client: start names the client" grep -qF "the download client (pid $running_pid) holds no lock" "$work/err"
check "home deleted under the client: one client runs" same "$(clients)" 1
kill "$running_pid"
timeout 10 tail --pid="$running_pid" -f /dev/null
check "with the old client gone, start" "$init" start

# A socket path over the system's limit is named with its length.
long=/var/lib/$(printf 'h%.0s' $(seq 100))
ONDREL_HOME=$long "$init" start 2>"$work/err"
check "a socket path over the limit: start fails" same "$?" 1
check "a socket path over the limit: start names its length and the limit" \
  grep -qF "the client's socket path $long/ondrel.sock is $((${#long} + 12)) bytes long, over the system's limit of 107 (108 with its end byte), so the client cannot listen there" "$work/err"

# A caller who is not root may not act on the install, and is told so.
for action in start stop restart upgrade uninstall; do
  as_web "$init" $(words "$action") >/dev/null 2>"$work/err" </dev/null
  status=$?
  check "$action by $web_user: exit 2" same "$status" 2
  check "$action by $web_user: says it needs root" grep -qF "orvane: $action needs root" "$work/err"
done
as_web "$init" status >/dev/null 2>"$work/err"
check "status by $web_user: exit 4" same "$?" 4
check "status by $web_user: says it needs root" grep -qF "orvane: status needs root" "$work/err"
check "the client still runs after them" "$init" status

# The script that uninstall leaves purges the home and etc/, which the web
# group wrote, as root: a web-user racer with a folder of the home as its
# working folder swaps each folder in it with a link to a root-owned
# folder, over and over, while root walks them; a link planted there
# before stays too. Root removes nothing outside.
"$init" uninstall >/dev/null 2>&1
outside=$work/root-folder
mkdir -p "$outside" && : >"$outside/precious" && chmod 0755 "$outside"
pairs=()
as_web mkdir "$client_home/race"
for d in $(seq 1 100); do
  as_web sh -c 'mkdir "$1/d$2" && for f in 1 2 3 4 5 6 7 8 9 10; do : >"$1/d$2/f$f"; done && ln -s "$3" "$1/l$2"' \
    sh "$client_home/race" "$d" "$outside"
  pairs+=("d$d" "l$d")
done
as_web ln -s "$outside" "$client_home/race/planted"
cp "$build/tests/swap-racer" "$work/swap-racer" && chmod 755 "$work/swap-racer"
(cd "$client_home/race" && exec "${as_web[@]}" "$work/swap-racer" "$work/race-stop" "${pairs[@]}") &
racer=$!
check "the racer swaps the home's folders" wait_for 20 test -e "$client_home/race/passed"
"$init" uninstall --purge >"$work/out" 2>&1
check "a racer in the home: uninstall --purge succeeds" same "$?" 0
: >"$work/race-stop"
wait "$racer"
check "a racer in the home: uninstall --purge removes the home" test ! -e "$client_home"
check "a racer in the home: the root-owned folder it linked to keeps its file" test -f "$outside/precious"
checks_done
