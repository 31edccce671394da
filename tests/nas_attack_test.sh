#!/usr/bin/env bash
# Root's actions against an attacker who has the web server's user, inside
# a private mount namespace (tests/support/nas_setup.sh):
#   its steps   root runs check, restart (with etc/orvane.conf deleted, so
#               the web server's user makes it) and uninstall from a
#               terminal; the attacker stops every new process of its user
#               it can and looks into each: none has root's terminal, root's
#               session, root's environment or a terminal open, and each
#               action ends by root's own deadline
#   fake clients a program named like an emulator with the client's
#               arguments holding a lock, processes named ondreld in the
#               home that ignore SIGTERM: status, start and stop tell the truth
#   umask 000   the archive unpacked with every folder 0777: start makes
#               each package folder root's 0755
#   nas_attack_test.sh BUILD_DIR PREFIX POSING_PROCESS
source "$(dirname "$0")/support/nas_setup.sh"
posing=$3
watch=$source_dir/tests/support/web_user_watch.py
nas_open
chmod 755 "$work"
# The attacker's own folder, and its copy of the watcher (the checkout may
# lie where the web server's user cannot read).
attack=$work/attack
mkdir "$attack" && cp "$watch" "$attack/watch.py" && chown -R "$web_user" "$attack"

# attacked ACTION...: runs "$init ACTION" as root in a terminal of its own
# (script), with a marker in root's environment, while the attacker
# watches; sets took (seconds, the longest run) and report. check, whose
# probes run programs as the web server's user, runs again until the
# attacker has looked into one of them, at most 10 times: each run's
# steps are short, and a busy machine may let the watcher miss them all.
marker=ORVANE_ROOT_MARKER_$RANDOM$RANDOM
attacked() {
  report=$attack/report
  rm -f "$report" "$attack/done" "$attack/ready"
  "${as_web[@]}" /usr/bin/python3 "$attack/watch.py" "$report" "$marker" 3 300 "$attack/done" $$ "$attack/ready" &
  local watcher=$! began run=0 ran
  wait_for 30 test -e "$attack/ready" || echo "  the watcher never said it was ready"
  took=0
  while [ $run -lt 10 ]; do
    run=$((run + 1))
    began=$(date +%s)
    script -qec "sh -c 'cat /proc/self/stat >$work/root.stat; exec env $marker=1 $init $*'" /dev/null \
      >"$work/out" 2>&1 </dev/null
    ran=$(($(date +%s) - began))
    [ $ran -le $took ] || took=$ran
    [ "$1" = check ] && [ ! -s "$report" ] || break
  done
  touch "$attack/done"
  wait "$watcher"
  read -r root_sid root_tty < <(sed 's/.*) //' "$work/root.stat" | awk '{ print $4, $5 }')
}
# Nothing of root's in any process of the web server's user that the
# attacker saw; and it saw some.
# check's probes run programs as that user, so the attacker must see
# some there; a step that runs no program stays a fork of root's that the
# kernel keeps from its new user (not dumpable: its /proc files are
# root's), so restart and uninstall may show none.
holds_nothing_of_roots() {
  [ -s "$report" ] || [ "$action" != check ] || { echo "  the attacker saw no process of $web_user in 10 runs"; return 1; }
  echo "  the attacker looked into $(wc -l <"$report") processes of $web_user during $action"
  awk -v sid="$root_sid" -v tty="$root_tty" '
    $3 == sid { print "  pid " $1 " is in root'\''s session"; bad = 1 }
    $2 != 0 && $2 == tty { print "  pid " $1 " has root'\''s terminal"; bad = 1 }
    $4 == "yes" { print "  pid " $1 " holds root'\''s environment"; bad = 1 }
    $5 != 0 { print "  pid " $1 " has a terminal open"; bad = 1 }
    END { exit bad }' "$report"
}

for action in check restart uninstall; do
  case $action in
    restart) rm -f "$prefix/etc/orvane.conf" ;;
  esac
  attacked "$action"
  check "$action from a terminal: the web server's user's steps hold nothing of root's" holds_nothing_of_roots
  check "$action with the attacker's processes stopped: ends by root's deadline ($took s)" test "$took" -lt 45
done
check "uninstall went through" test ! -e "$prefix/init/orvaneadmin"
tar xzf "$archive" -C /
"$init" start >/dev/null 2>&1

# Fake clients, each made by the web server's user from a copy of a
# program that only poses.
cp "$posing" "$work/posing" && chmod 755 "$work/posing"
as_web cp "$work/posing" "$attack/qemu-i386" && as_web cp "$work/posing" "$attack/ondreld"
program=/usr/local/libexec/ondrel/ondreld
check "the real client stops" "$init" stop
"${as_web[@]}" env POSE_LOCK="$attack/lock" POSE_CWD="$client_home" "$attack/qemu-i386" "$program" ondreld --home "$client_home" &
fake=$!
# It poses once it works in the home and holds its lock (a POSIX lock, as
# the client holds its pid file's).
poses() { [ "$(readlink "/proc/$1/cwd")" = "$client_home" ] && awk -v pid="$1" '$2 == "POSIX" && $5 == pid { found = 1 } END { exit !found }' /proc/locks; }
check "the fake emulator poses" wait_for 10 poses "$fake"
check "a fake emulator with the client's arguments: status says not running" expect_exit 3 "$init" status
check "start starts the real client beside it" "$init" start
check "and status names the real one" same "$("$init" status 2>&1)" "orvane: the download client is running (pid $(cat "$client_home/ondrel.pid"))"
check "stop ends the real client" "$init" stop
kill "$fake" 2>/dev/null; wait "$fake" 2>/dev/null

posers=()
for _ in $(seq 18); do
  "${as_web[@]}" env POSE_IGNORE_TERM=1 POSE_CWD="$client_home" "$attack/ondreld" --home "$client_home" 2>/dev/null &
  posers+=($!)
done
in_home() { local pid; for pid; do [ "$(readlink "/proc/$pid/cwd")" = "$client_home" ] || return 1; done; }
check "the 18 work in the home" wait_for 10 in_home "${posers[@]}"
"$init" start >/dev/null 2>&1
check "18 processes named ondreld in the home: status names the real client" \
  same "$("$init" status 2>&1)" "orvane: the download client is running (pid $(cat "$client_home/ondrel.pid"))"
began=$(date +%s)
check "stop ends them all, though they ignore SIGTERM" "$init" stop
check "within its bound ($(($(date +%s) - began)) s)" test $(($(date +%s) - began)) -lt 35
left=0
for pid in "${posers[@]}"; do kill -0 "$pid" 2>/dev/null && left=$((left + 1)); done
check "none of them runs" same "$left" 0
for pid in "${posers[@]}"; do wait "$pid" 2>/dev/null; done

# The archive unpacked under umask 000: every folder it makes is 0777.
"$init" uninstall --purge >/dev/null
(umask 000 && tar xzf "$archive" -C /)
check "under umask 000, tar makes the package's folders 0777" same "$(stat -c %a "$prefix/init")" 777
"$init" start >/dev/null 2>&1
bad=$(find "$prefix" -path "$prefix/etc" -prune -o -type d ! -perm 0755 -print)
check "start makes every package folder root's 0755" same "$bad" ""
check "and etc/ the web group's 2775" same "$(mode_of "$prefix/etc")" "2775 root $web_user"
checks_done
