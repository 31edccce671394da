#!/bin/sh
# What uninstall leaves in place of the package's init script, so that an
# rc link left to it does not fail at boot and the owner can still remove
# what uninstall kept:
#
#   start, stop, restart   nothing to do: the package is not installed
#   status                 3: the client does not run
#   uninstall              0: already done
#   uninstall --purge      removes the package's folder, with the settings
#                          and web server snippets that uninstall kept, and
#                          the client's home, and names the lines of the web
#                          servers' configurations that include the snippets
#   anything else          says that the package is not installed
#
# Exit status: 0 when done, 1 when it failed or the package is not there to
# act on, 2 for an unknown action or a caller who may not run it, 3 from
# status. Plain POSIX sh, as a busybox NAS runs it.
home=@CLIENT_HOME@
snippet_lines=@SNIPPET_LINES@
# Where it lies is filled in by uninstall, which knows its package.
package=@PACKAGE@
script=$package/init/orvane.sh

# The links to this script in the usual rc folders, one a line.
rc_links() {
  for dir in /etc/init.d /etc/rc*.d /etc/rc.d/rc*.d /usr/local/etc/rc.d; do
    for link in "$dir"/*; do
      [ -L "$link" ] && [ "$(readlink -f "$link" 2>/dev/null)" = "$script" ] && echo "$link"
    done
  done
}

# root_alone FOLDER: FOLDER, whose own folder only root may change, and
# every folder in it become root's, mode 0700, a folder's names looked at
# only once it is root's alone: chown -h follows no link, and a chmod is of
# a name seen as a folder, not a link, in a folder no one else may change.
root_alone() {
  chown -h root:root "$1" && chmod 0700 "$1" || return 1
  for name in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    if [ -d "$name" ] && [ ! -L "$name" ]; then ( root_alone "$name" ) || return 1; fi
  done
}

purge() {
  if [ "$(id -u)" -ne 0 ]; then echo "orvane: uninstall needs root" >&2; exit 2; fi
  # Never the root folder, nor a name that is not a full path.
  for kept in "$package" "$home"; do
    case $kept in
      /*[!/]*) ;;
      *) echo "orvane: refusing to remove \"$kept\", which is not a folder below /" >&2; exit 1 ;;
    esac
  done
  links=$(rc_links)
  # etc/ and the home were the web server's group's to write, and so were
  # the folders made in them: each becomes root's alone, top down, before
  # rm walks them by name, so that no name in them changes meanwhile and rm
  # follows no link swapped in for a folder.
  for kept in "$package/etc" "$home"; do
    if [ -d "$kept" ] && [ ! -L "$kept" ]; then
      ( root_alone "$kept" ) || { echo "orvane: cannot make $kept root's alone" >&2; exit 1; }
    fi
  done
  rm -rf -- "$home" "$package" || { echo "orvane: cannot remove $package and $home" >&2; exit 1; }
  echo "orvane: removed $package and the client's home $home"
  echo "orvane: take out of the web server's configuration the line that names the package's snippet, now gone:"
  printf '%s' "$snippet_lines" | while IFS= read -r line; do echo "orvane: $line"; done
  printf '%s\n' "$links" | while IFS= read -r link; do
    [ -n "$link" ] && echo "orvane: $link links to the removed $script, and fails at boot; fix: rm $link"
  done
  exit 0
}

case ${1-} in
  start | stop | restart) exit 0 ;;
  status) exit 3 ;;
  uninstall)
    case ${2-} in
      --purge) [ $# -eq 2 ] && purge ;;
      '') [ $# -eq 1 ] && { echo "orvane: $package is already uninstalled; $script uninstall --purge removes what it kept"; exit 0; } ;;
    esac
    ;;
  check | upgrade)
    echo "orvane: the package is not installed in $package (uninstall kept its settings and the client's home $home); reinstall it: tar xzf ARCHIVE -C /" >&2
    exit 1
    ;;
esac
echo "usage: $script start|stop|restart|status|check|upgrade ARCHIVE|uninstall [--purge]" >&2
exit 2
