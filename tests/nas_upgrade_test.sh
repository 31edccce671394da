#!/usr/bin/env bash
# The package's upgrade and removal by the init script, inside a private
# mount namespace (tests/support/nas_setup.sh):
#   upgrade    with the page's polling running through it, no request
#              fails; the archive's INFO is enforced; the user's setting,
#              the folders and the running client are kept
#   uninstall  leaves nothing but what it keeps
#   nas_upgrade_test.sh BUILD_DIR PREFIX
source "$(dirname "$0")/support/nas_setup.sh"
nas_install
token=$(/usr/local/bin/nas-session create --user admin)
"$init" start || exit 1
nas_serve
act get_information >/dev/null

# etc/ on a tmpfs of its own, holding what it held.
break_etc_full() {
  cp -a "$prefix/etc" "$work/etc"
  mount -t tmpfs -o size=64k,mode=2775,gid="$(getent group "$web_user" | cut -d: -f3)" tmpfs "$prefix/etc"
  cp -a "$work/etc/." "$prefix/etc/"
  dd if=/dev/zero of="$prefix/etc/.filler" bs=4k 2>/dev/null
}
mend_etc_full() { umount "$prefix/etc"; rm -rf "$work/etc"; }

# Archives that the test makes from the package's own: with an INFO that
# names every file's SHA-256 (good), one whose INFO names a wrong sum, one
# with a file that its INFO does not name.
tree=$work/tree
mkdir "$tree"
tar xzf "$archive" -C "$tree"
package_dir=$tree${prefix}
write_sums() {
  (cd "${1:-$package_dir}" && find . -type f ! -path ./INFO | sed 's|^\./||' | sort | while read -r name; do
    echo "sha256 $name = $(sha256sum "$name" | cut -d' ' -f1)"
  done)
}
{ echo 'name = orvane'; write_sums; } >"$work/INFO"
cp "$work/INFO" "$package_dir/INFO"
tar czf "$work/good.tar.gz" -C "$tree" .
sed 's/^\(sha256 web\/cgi-bin\/orvane = \).*/\10000000000000000000000000000000000000000000000000000000000000000/' \
  "$work/INFO" >"$package_dir/INFO"
tar czf "$work/bad-sum.tar.gz" -C "$tree" .
cp "$work/INFO" "$package_dir/INFO"
echo extra >"$package_dir/web/extra.js"
tar czf "$work/unlisted.tar.gz" -C "$tree" .
rm "$package_dir/web/extra.js"
package_state() {
  find "$prefix" -printf '%p %y %m %u %g %s\n' | sort
  find "$prefix" -type f -exec sha256sum {} + | sort
}

# The first upgrade makes the upgrades' lock, an empty root-only file that
# stays; every refusal below changes nothing after that.
check "an upgrade by the package's own archive" "$init" upgrade "$archive"
check "the upgrades' lock is root's alone" same "$(mode_of "$prefix/.upgrade.lock")" "600 root root"
for bad in bad-sum unlisted; do
  package_state >"$work/before"
  check "upgrade refuses $bad" expect_exit 1 "$init" upgrade "$work/$bad.tar.gz"
  package_state >"$work/after"
  check "upgrade of $bad changes nothing" cmp -s "$work/before" "$work/after"
done
# web/ on a file system of its own: no rename could put its files into place.
cp -a "$prefix/web" "$work/web-copy"
mount -t tmpfs -o mode=0755 tmpfs "$prefix/web"
cp -a "$work/web-copy/." "$prefix/web/"
package_state >"$work/before"
"$init" upgrade "$work/good.tar.gz" 2>"$work/err"
check "upgrade refuses a package whose web/ is another file system" same "$?" 1
check "and says why" grep -qF "$prefix/web is on another file system than $prefix" "$work/err"
package_state >"$work/after"
check "and changes nothing" cmp -s "$work/before" "$work/after"
umount "$prefix/web"
# etc/ on a file system of its own is no hindrance: nothing is renamed into etc/.
break_etc_full
rm "$prefix/etc/.filler"
check "upgrade with etc/ on a file system of its own" "$init" upgrade "$work/good.tar.gz"
mend_etc_full
"$init" upgrade "$work/bad-sum.tar.gz" 2>"$work/err"
check "upgrade names the file whose sum is wrong" grep -q 'web/cgi-bin/orvane' "$work/err"
"$init" upgrade "$work/unlisted.tar.gz" 2>"$work/err"
check "upgrade names the file that INFO does not name" grep -q 'INFO does not name: web/extra.js' "$work/err"
"$init" upgrade "$archive" >/dev/null 2>&1

# Archives that would break the install. pack NAME EDIT: the package's own
# archive, EDIT (a function) run in its package folder, then an INFO with
# the real one's keys as EDIT left them in $work/head and every file's sum.
# Made in a tree of their own, so that $tree stays the good archive's.
real_arch=$(sed -n 's/^arch = //p' "$prefix/INFO")
pack() {
  local tree=$work/pack package_dir=$work/pack$prefix
  rm -rf "$tree" && mkdir "$tree" && tar xzf "$archive" -C "$tree"
  grep -v '^sha256 ' "$package_dir/INFO" >"$work/head"
  (cd "$package_dir" && "$2")
  { cat "$work/head"; write_sums "$package_dir"; } >"$package_dir/INFO"
  tar czf "$work/$1.tar.gz" -C "$tree" .
}
edit_head() { sed -i "$1" "$work/head"; }
# Another architecture than the package's own: aarch64's, or x86_64's on
# aarch64 (its e_machine, 2 bytes at 18: 183 or 62).
foreign_arch=aarch64 foreign_machine='\267\000'
[ "$real_arch" != aarch64 ] || foreign_arch=x86_64 foreign_machine='\076\000'
foreign_info() { edit_head "s/^arch = .*/arch = $foreign_arch/"; }
foreign_elf() { printf "$foreign_machine" | dd of=web/cgi-bin/orvane bs=1 seek=18 conv=notrunc 2>/dev/null; }
script_program() { printf '#!/bin/sh\nexit 0\n' >bin/orvaneservice; }
lower_version() { edit_head 's/^version = .*/version = 0.9.0/'; }
# A NEEDED library that no NAS has (the name has the old one's length).
missing_library() { perl -0777 -pi -e 's/libondrel\.so\.1/libnosuch.so.1/g' bin/orvaneservice; }
higher_version() { edit_head 's/^version = .*/version = 9.0.0/'; }
# With files in etc/, as an older package had: they are never installed.
settings_in_etc() { mkdir etc; echo 'register activate key = TRUE' >etc/orvane.conf; echo old >etc/orvane.conf.default; }
# A link that the archive makes: root never opens or installs it.
link_in_archive() { ln -s /etc/shadow web/shadow.txt; }
hard_link_in_archive() { ln web/app.js web/app-copy.js; }
for name in foreign_info foreign_elf script_program lower_version missing_library higher_version settings_in_etc \
  link_in_archive hard_link_in_archive; do
  pack "$name" "$name"
done
# Without INFO, its files go unchecked, but not its programs.
pack script_no_info script_program
rm "$work/pack$prefix/INFO"
tar czf "$work/script_no_info.tar.gz" -C "$work/pack" .
# An INFO with CRLF line ends, its arch and version read as with LF ones.
pack crlf_info higher_version
sed -i 's/$/\r/' "$work/pack$prefix/INFO"
tar czf "$work/crlf_info.tar.gz" -C "$work/pack" .

# refused NAME TEXT [ARG...]: upgrade ARG... of archive NAME exits 1, says
# TEXT, and leaves every file as it was.
refused() {
  local name=$1 text=$2
  shift 2
  package_state >"$work/before"
  "$init" upgrade "$@" "$work/$name.tar.gz" 2>"$work/err"
  check "upgrade refuses $name: exits 1" same "$?" 1
  check "upgrade refuses $name: says why" grep -qF -- "$text" "$work/err"
  package_state >"$work/after"
  check "upgrade refuses $name: changes nothing" cmp -s "$work/before" "$work/after"
}
# The page's polling: get_information, one request after another, each
# recorded as its reply and HTTP status, until poll_stop.
poll_start() {
  rm -f "$work/poll.stop"
  local deadline=$((SECONDS + 120))
  while [ ! -e "$work/poll.stop" ] && [ "$SECONDS" -lt "$deadline" ]; do
    printf '%s\n' "$(curl -s --max-time 10 -w ' %{http_code}' --data "sid=$token&act=get_information" "$url" | tr -d '\n')"
  done >"$work/poll.log" &
  poller=$!
}
poll_stop() { touch "$work/poll.stop"; wait "$poller"; }

# Each refusal with the page polling through it.
poll_start
refused foreign_info "is built for $foreign_arch, the installed package for $real_arch"
refused foreign_elf "web/cgi-bin/orvane is"
refused script_program "bin/orvaneservice is not an ELF program"
refused script_no_info "bin/orvaneservice is not an ELF program"
refused lower_version "holds version 0.9.0, lower than the installed 1.0.0"
refused missing_library "bin/orvaneservice does not load here: the loader finds no libnosuch.so.1"
refused link_in_archive "web/shadow.txt, a symbolic link; an upgrade installs regular files and folders only; nothing was changed"
refused hard_link_in_archive "web/app-copy.js, a file of 2 names (a hard link); an upgrade installs regular files and folders only"
# Two upgrades at once: while another holds the lock, an upgrade waits for
# it (here 1 s), then gives up.
exec 8<"$prefix/.upgrade.lock"
flock 8
export ORVANE_UPGRADE_WAIT=1
refused higher_version "another upgrade of $prefix has run for over 1 s"
unset ORVANE_UPGRADE_WAIT
exec 8<&-
# A wait that is no number is refused before the lock is made or taken.
package_state >"$work/before"
ORVANE_UPGRADE_WAIT=abc "$init" upgrade "$work/higher_version.tar.gz" 2>"$work/err"
check "upgrade refuses ORVANE_UPGRADE_WAIT=abc: exits 1" same "$?" 1
check "and says how to mend it" grep -qxF 'orvane: ORVANE_UPGRADE_WAIT is "abc", not a whole number of seconds; fix: unset ORVANE_UPGRADE_WAIT' "$work/err"
package_state >"$work/after"
check "and changes nothing" cmp -s "$work/before" "$work/after"
# A FIFO planted at the lock is named, never waited on.
rm "$prefix/.upgrade.lock"
mkfifo -m 600 "$prefix/.upgrade.lock"
package_state >"$work/before"
timeout 20 "$init" upgrade "$work/higher_version.tar.gz" 2>"$work/err"
check "upgrade refuses a FIFO at its lock, promptly: exits 1" same "$?" 1
check "and names it with its fix" grep -qxF \
  "orvane: $prefix/.upgrade.lock is a FIFO, not a regular file, so no upgrade can take its lock; fix: rm $prefix/.upgrade.lock" "$work/err"
package_state >"$work/after"
check "and changes nothing" cmp -s "$work/before" "$work/after"
rm "$prefix/.upgrade.lock"
check "with --downgrade, a lower version is installed" "$init" upgrade --downgrade "$work/lower_version.tar.gz"
check "and its INFO says so" grep -qx 'version = 0.9.0' "$prefix/INFO"
check "a higher version after it needs no flag" "$init" upgrade "$work/higher_version.tar.gz"
check "an INFO with CRLF line ends installs" "$init" upgrade "$work/crlf_info.tar.gz"
check "and is installed as it is" cmp -s "$prefix/INFO" "$work/pack$prefix/INFO"
poll_stop
check "no request failed during the refused upgrades" same "$(grep -v '^{ "success": true, .* 200$' "$work/poll.log")" ""
"$init" upgrade --downgrade "$archive" >/dev/null || exit 1
settings=$(sha256sum "$prefix/etc/orvane.conf")
check "an archive with files in etc/ is installed" "$init" upgrade "$work/settings_in_etc.tar.gz"
check "without them: the user's settings stay" same "$(sha256sum "$prefix/etc/orvane.conf")" "$settings"
check "and no default is put into etc/" test ! -e "$prefix/etc/orvane.conf.default"

poll_start
pid_before=$(cat "$client_home/ondrel.pid")
folders_before=$(mode_of "$prefix/etc"; mode_of "$client_home"; mode_of "$store")
upgrade_failures=0
for _ in $(seq 15); do
  "$init" upgrade "$work/good.tar.gz" >/dev/null 2>&1 || upgrade_failures=$((upgrade_failures + 1))
  "$init" upgrade "$archive" >/dev/null 2>&1 || upgrade_failures=$((upgrade_failures + 1))
done
pid_after_upgrades=$(cat "$client_home/ondrel.pid")
poll_stop
check "30 upgrades succeed" same "$upgrade_failures" 0
requests=$(wc -l <"$work/poll.log")
echo "  $requests requests during the upgrades"
check "the page polled through the upgrades (more than 30 requests)" test "$requests" -gt 30
check "no request failed during the upgrades" same "$(grep -v '^{ "success": true, .* 200$' "$work/poll.log")" ""
check "upgrade keeps the running client" same "$pid_after_upgrades" "$pid_before"
check "upgrade keeps the folders' modes and groups" same "$(mode_of "$prefix/etc"; mode_of "$client_home"; mode_of "$store")" "$folders_before"
check "upgrade keeps the CGI program's mode" same "$(mode_of "$prefix/web/cgi-bin/orvane")" "755 root root"
check "upgrade leaves no unpacked folder behind" same "$(find "$prefix" -maxdepth 1 -name '.upgrade-*')" ""
# Unpacked under umask 000, over folders that others were let write, and
# with a folder to make: every package folder is root's 0755 after it,
# and etc/ the web group's 2775.
rm -r "$prefix/web/lang"
chmod 0777 "$prefix/web"
chgrp "$web_user" "$prefix/lib"
(umask 000 && "$init" upgrade "$work/good.tar.gz" >/dev/null)
check "an upgrade under umask 000" same "$?" 0
check "leaves every package folder root's 0755" \
  same "$(find "$prefix" -path "$prefix/etc" -prune -o -type d -printf '%m %u %g\n' | sort -u)" "755 root root"
check "and etc/ the web group's 2775" same "$(mode_of "$prefix/etc")" "2775 root $web_user"
check "and its files are all there again" test -f "$prefix/web/lang/en.json"
"$init" upgrade "$work/good.tar.gz" >/dev/null 2>&1
check "upgrade installs the archive's INFO" cmp -s "$prefix/INFO" "$work/INFO"
check "check finds the upgraded files as INFO names them" expect_exit 0 "$init" check
rm "$package_dir/INFO"
tar czf "$work/no-info.tar.gz" -C "$tree" .
"$init" upgrade "$work/no-info.tar.gz" 2>"$work/err" >/dev/null
check "upgrade takes an archive without INFO" same "$?" 0
check "and says that its files are unchecked" grep -q 'has no INFO, so its files are installed unchecked' "$work/err"

# A restart while the page polls: the polling may start a client between
# the stop and the start; still only one client runs afterwards.
poll_start
check "restart while the page polls" "$init" restart
poll_stop
check "one client runs after a restart under polling" same "$(clients)" 1

# The setting, after the upgrades and before any start, follows the
# binding both ways, and the user's setting file is the one it was.
ctl bind alice
act get_information >/dev/null
check "after the upgrades, a binding sets the setting" grep -qx 'register activate key = TRUE' "$prefix/etc/orvane.conf"
ctl set bind_status 0
ctl set activate_key NEWCODE1
act get_information >/dev/null
check "after the upgrades, an unbinding clears it" grep -qx 'register activate key = FALSE' "$prefix/etc/orvane.conf"

# Uninstall keeps the user's settings and the client's state; --purge
# removes them too. The platform's session store stays.
client_files() { find "$client_home" -mindepth 1 -printf '%P\n' | sort | tr '\n' ' '; }
check "uninstall" "$init" uninstall
check "uninstall stops the client" test ! -S "$client_home/ondrel.sock"
check "uninstall keeps etc/orvane.conf and leaves only the not-installed page" \
  same "$(find "$prefix" | sort | tr '\n' ' ')" "$prefix $prefix/etc $prefix/etc/orvane.conf $prefix/web $prefix/web/index.html "
check "uninstall keeps only the client's own files in its home" same "$(client_files | sed 's/ondrel.log //')" "downloads state "
check "uninstall leaves the session store" test -d "$store"
check "the not-installed page and its folder are root's alone" \
  same "$(mode_of "$prefix/web") / $(mode_of "$prefix/web/index.html")" "755 root root / 644 root root"
# The web server still serves the package's folder: its address says the
# app is not installed, in every language of the page, and names no init
# script, which is gone.
uninstalled=$(curl -s --max-time 10 -D "$work/uninstalled-headers" "$base/orvane/")
check "after uninstall, the app's address answers 200" grep -q '^HTTP/1.1 200' "$work/uninstalled-headers"
check "and says that the app is not installed" grep -q '<h1>Download client: not installed</h1>' <<<"$uninstalled"
for language in $(cd "$source_dir/ui/lang" && ls | sed 's/\.json$//'); do
  [ "$language" = en ] && continue
  check "the not-installed page speaks $language" grep -q "<p lang=\"$language\">" <<<"$uninstalled"
done
check "the not-installed page names no init script" expect_exit 1 grep -q 'init/orvane.sh' <<<"$uninstalled"
# The program is gone: the web server answers with an HTTP error, which
# sends an open page to look at the address again.
check "the app's program answers with an HTTP error after uninstall" \
  test "$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 --data "sid=$token&act=get_information" "$url")" -ge 400
tar xzf "$archive" -C /
check "a reinstall puts the page back over the not-installed one" cmp -s "$prefix/web/index.html" <(tar xzOf "$archive" "${prefix#/}/web/index.html")
check "a reinstall starts" "$prefix/init/orvane.sh" start
check "the reinstalled app answers" grep -q '"success": true' <<<"$(act get_information)"
check "uninstall --purge" "$prefix/init/orvane.sh" uninstall --purge
check "uninstall --purge removes the package" test ! -e "$prefix"
check "uninstall --purge removes the client's home" test ! -e "$client_home"
check "uninstall --purge leaves the session store" test -d "$store"
checks_done
