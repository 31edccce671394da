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
# when its caller may not see the client.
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
if [ ! -x "$folder/orvaneadmin" ]; then
  echo "orvane: $folder/orvaneadmin is missing, so the package cannot be run; fix: reinstall the package" >&2
  exit 1
fi
exec "$folder/orvaneadmin" "$@"
