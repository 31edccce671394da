#!/bin/sh
# Start/stop script of the orvane app package. The NAS calls it, often
# through a symlink in an rc folder, with start, stop, restart or status;
# the administrator uses check, upgrade and uninstall:
#
#   start             sets up what the web server's group may do, then
#                     starts the client; when it does not start, prints what
#                     the client wrote to its log as it started
#   stop              stops the client; fails when a client that ran
#                     before the stop still runs
#   restart           stop, then start; when the stop fails, says so and
#                     starts nothing
#   status            0 while the client runs, 3 when it does not
#   check             one line per problem of the install, each with its
#                     fix; 0 when there is none, 1 otherwise, 2 when not
#                     run by root; changes nothing
#   setup NAME=VALUE...
#                     keeps the install's settings for every later call,
#                     the start at boot included; refuses a bad value and
#                     changes nothing
#   upgrade [--downgrade] [--unsigned] ARCHIVE
#                     installs a new version of the package in place
#   uninstall [--purge]
#                     stops the client and removes the package, keeping
#                     etc/orvane.conf, conf/install-settings and the
#                     client's home, and leaves in this script's place
#                     one (uninstalled.sh) whose uninstall --purge
#                     removes them; --purge removes those too
#
# Exit status: 0 when done (status: the client runs), 1 when it failed
# (check: a problem was found), 2 for an unknown action or a caller who may
# not run it, 3 from status when the client does not run, 4 from status
# when it cannot tell (its caller may not see the client, or the package is
# refused). When root's program beside this script cannot run (missing,
# not executable, another machine's, damaged), or when root finds that
# others than root may change the package or a folder above it, every
# action says why with the fix, and fails with that status: 4 from status,
# which then cannot tell, 1 from the others.
#
# The work is done by orvaneadmin, the compiled program beside this script
# (links to the script resolved), which takes its settings from the
# environment, else from those that setup keeps in conf/install-settings:
# ORVANE_WEB_USER, ORVANE_WEB_GROUP, ONDREL_HOME, ONDREL_PROGRAM,
# ONDREL_USER, NAS_SESSION_STORE; and ORVANE_UPGRADE_WAIT.
# Plain POSIX sh, as a busybox NAS runs it.
self=$0
while [ -L "$self" ]; do
  target=$(readlink "$self") || break
  case $target in
    /*) self=$target ;;
    *) self=${self%/*}/$target ;;
  esac
done
case $self in
  */*) folder=${self%/*} ;;
  *) folder=. ;;
esac
folder=$(cd -P -- "$folder" && pwd -P) || exit 1
admin=$folder/orvaneadmin
package=${folder%/*}
[ -n "$package" ] || package=/
action=${1-}

# fault LINE: says LINE (check and status give their findings on standard
# output), then fails with the status that the action promises for a
# failure: status 4 (it cannot tell), an action 1, an unknown word 2.
fault() {
  case ${action-} in
    check | status) echo "$1" ;;
    *) echo "$1" >&2 ;;
  esac
  fault_exit
}
fault_exit() {
  case ${action-} in
    status) exit 4 ;;
    start | stop | restart | check | setup | upgrade | uninstall) exit 1 ;;
    *) exit 2 ;;
  esac
}
# When root's program cannot run, the line that says why (missing, not
# executable, not a program for this machine, damaged) with the step that
# puts it back: the package's archive unpacked again, as when installed.
admin_fault() {
  fault "orvane: $admin, root's program of the package, $1, so the package cannot be run; fix: tar xzf ARCHIVE -C / # ARCHIVE: the package's archive, orvane-${version:-VERSION}-${arch:-ARCH}.tar.gz, unpacked again as when it was installed"
}
# Root runs and reads nothing that others than root may have replaced:
# every folder from / down to the package's, init/ and orvaneadmin must be
# root's, and writable by neither their group nor others, before any file
# of the package is read. (Another caller is root's program's to refuse.)
# loose PATH [above]: PATH is not so (its ls mode and uid in mode and
# uid). A folder above the package that others may write is sound when it
# is root's and sticky (as /tmp): no one else may rename what it holds.
loose() {
  above=${2-}
  set -f
  # ls -ldn: MODE LINKS UID GID ...
  set -- $(ls -ldn -- "$1" 2>/dev/null)
  set +f
  mode=${1-} uid=${3-}
  if [ -n "$above" ] && [ "$uid" = 0 ]; then
    case $mode in ?????????[tT]*) return 1 ;; esac
  fi
  case $mode in
    ?????w* | ????????w*) ;;
    *) if [ "$uid" = 0 ]; then return 1; fi ;;
  esac
  return 0
}
# sound PATH [above]: says why not, and fails, when PATH is loose.
sound() {
  loose "$@" || return 0
  fix="chmod go-w '$1'"
  [ "$uid" = 0 ] || fix="chown root '$1' && $fix"
  line="orvane: $1 is $mode of uid $uid, so others than root may have replaced what the package runs, and it was not run; fix: $fix # then unpack the package's archive again (tar xzf ARCHIVE -C /)"
  case ${action-} in
    check | status) echo "$line" ;;
    *) echo "$line" >&2 ;;
  esac
  return 1
}
# chain_sound: sound / and each folder below it down to the package's,
# saying each that is not.
chain_sound() {
  ok=0
  sound / above || ok=1
  rest=${package#/} at=
  while [ -n "$rest" ]; do
    at=$at/${rest%%/*}
    case $rest in */*) rest=${rest#*/} ;; *) rest= ;; esac
    if [ -n "$rest" ]; then sound "$at" above || ok=1; else sound "$at" || ok=1; fi
  done
  return $ok
}
root=
if [ "$(id -u)" = 0 ]; then
  root=1
  chain_sound
  chained=$?
  sound "$folder" && [ "$chained" = 0 ] || fault_exit
fi
# The ELF machine of a program, as this package's architectures name it.
elf_machine() {
  set -- $(od -An -tu1 -N20 "$1" 2>/dev/null)
  [ $# -ge 20 ] && [ "$1 $2 $3 $4" = "127 69 76 70" ] || return 1
  case $((${19} + 256 * ${20})) in
    3) echo i386 ;; 62) echo x86_64 ;; 183) echo aarch64 ;; 40) echo armhf ;; *) echo "machine $((${19} + 256 * ${20}))" ;;
  esac
}
# What the package's INFO says of it (in the package's folder, which root
# has judged): its architecture, version and the program's SHA-256.
info=$package/INFO arch= version= want=
if [ -f "$info" ] && [ ! -p "$info" ]; then
  arch=$(sed -n 's/^arch = //p' "$info" | tr -d '\r')
  version=$(sed -n 's/^version = //p' "$info" | tr -d '\r')
  want=$(sed -n 's|^sha256 init/orvaneadmin = ||p' "$info" | tr -d '\r')
fi
if [ ! -e "$admin" ]; then admin_fault "is missing"; fi
if [ ! -f "$admin" ]; then admin_fault "is not a regular file"; fi
if [ ! -x "$admin" ]; then admin_fault "may not be run (it lost its mode 755)"; fi
if [ -n "$root" ]; then sound "$admin" || fault_exit; fi
# readable FOLDER... FILE: FILE is a regular file that root may read: its
# folders are not loose (nothing but root may have put a FIFO there).
readable() {
  while [ $# -gt 1 ]; do
    if [ -n "$root" ] && loose "$1"; then return 1; fi
    shift
  done
  [ -f "$1" ] && [ ! -p "$1" ]
}
# Its header first: a shell runs a file that is no program as a script.
# Its machine is the package's other programs' (INFO's arch, which check
# compares with them, when neither can be read).
machine=$(elf_machine "$admin") || admin_fault "is damaged: it is no program any more"
own=
if readable "$package/bin" "$package/bin/orvaneservice"; then own=$(elf_machine "$package/bin/orvaneservice"); fi
if [ -z "$own" ] && readable "$package/web" "$package/web/cgi-bin" "$package/web/cgi-bin/orvane"; then
  own=$(elf_machine "$package/web/cgi-bin/orvane")
fi
[ -n "$own" ] || own=$arch
if [ -n "$own" ] && [ "$machine" != "$own" ]; then admin_fault "is built for $machine, not for this package's $own"; fi
# Run bare, it prints its usage and exits 2; a program that the system
# cannot run or that crashes as it starts is told apart from it.
"$admin" </dev/null >/dev/null 2>&1
ran=$?
case $ran in
  126 | 127 | 1[3-9][0-9] | 2[0-9][0-9])
    sum=$(sha256sum "$admin" 2>/dev/null | cut -d' ' -f1)
    if [ -n "$want" ] && [ -n "$sum" ] && [ "$sum" != "$want" ]; then admin_fault "is damaged (it differs from the package's INFO)"; fi
    if [ "$ran" = 126 ]; then admin_fault "is built for $machine, which this NAS does not run"; fi
    admin_fault "is damaged or does not fit this NAS: it ends as it starts (exit status $ran)"
    ;;
esac
exec "$admin" "$@"
