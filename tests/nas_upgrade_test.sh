#!/usr/bin/env bash
# The package's upgrade and removal by the init script, inside a private
# mount namespace (tests/support/nas_setup.sh):
#   upgrade    with the page's polling running through it, no request
#              fails; the archive's INFO is enforced; the user's setting,
#              the folders and the running client are kept
#   signatures only a release signed by a trusted key goes in: bytes
#              flipped, another key, a changed trusted comment, an archive
#              not listed or renamed are refused; a new key is trusted
#              once a signed release brings it; --unsigned
#   uninstall  leaves nothing but what it keeps
#   nas_upgrade_test.sh BUILD_DIR PREFIX
source "$(dirname "$0")/support/nas_setup.sh"
nas_open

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
  (cd "${1:-$package_dir}" && find . -type f ! -path ./INFO ! -path ./web/release.txt | sed 's|^\./||' | sort | while read -r name; do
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
sign_beside "$work"/*.tar.gz
package_state() {
  find "$prefix" -printf '%p %y %m %u %g %s\n' | sort
  find "$prefix" -type f -exec sha256sum {} + | sort
}

# The first start makes the upgrades' lock, an empty root-only file that
# stays, so that a check holds it shared from then on: an upgrade that
# starts while a check looks (here stopped while it holds the lock) waits.
check "after the first start, the upgrades' lock is root's alone" same "$(mode_of "$prefix/.upgrade.lock")" "600 root root"
setsid "$init" check >/dev/null 2>&1 </dev/null &
checker=$!
# Seen in /proc/locks: a try of the lock here could make check's own try
# fail, and check then takes an upgrade to be under way.
# /proc/locks names a file by its device (major:minor, in hex) and inode.
read -r dev ino < <(stat -c '%d %i' "$prefix/.upgrade.lock")
lock_id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")
held=no
for _ in $(seq 2000); do
  if awk -v id="$lock_id" '$2 == "FLOCK" && $4 == "READ" && $6 == id { found = 1 } END { exit !found }' /proc/locks; then
    kill -STOP -- "-$checker" && held=yes
    break
  fi
  kill -0 "$checker" 2>/dev/null || break
done
check "a check takes the upgrades' lock made by start" same "$held" yes
ORVANE_UPGRADE_WAIT=1 "$init" upgrade "$archive" >/dev/null 2>"$work/err"
check "an upgrade during that check waits for it, then gives up: exit 1" same "$?" 1
check "and says that a check holds the lock" grep -qF "a check of $prefix has held the upgrades' lock for over 1 s" "$work/err"
kill -CONT -- "-$checker" 2>/dev/null
wait "$checker"
# Every refusal below changes nothing.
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
check "in words: the file differs, and the archive is damaged" \
  grep -qF "bad-sum.tar.gz's files are not the ones its INFO names, so the archive is damaged or not a release of the package: web/cgi-bin/orvane differs; nothing was changed" "$work/err"
check "naming no checksum tool's FAILED" expect_exit 1 grep -q FAILED "$work/err"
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
# Without INFO its version cannot be compared: refused but with --downgrade.
pack no_info_archive true
rm "$work/pack$prefix/INFO"
tar czf "$work/no_info_archive.tar.gz" -C "$work/pack" .
# The package built for another folder, which its own paths name.
pack other_folder true
mkdir -p "$work/other/elsewhere"
mv "$work/pack/"* "$work/other/elsewhere/"
tar czf "$work/other_folder.tar.gz" -C "$work/other" .
# An INFO with CRLF line ends, its arch and version read as with LF ones.
pack crlf_info higher_version
sed -i 's/$/\r/' "$work/pack$prefix/INFO"
tar czf "$work/crlf_info.tar.gz" -C "$work/pack" .
# The test's archives are one release, signed with the build's test key.
sign_beside "$work"/*.tar.gz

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
refused script_no_info "bin/orvaneservice is not an ELF program" --downgrade
refused no_info_archive "$work/no_info_archive.tar.gz has no INFO, so its version cannot be compared with the installed 1.0.0; nothing was changed (upgrade --downgrade ARCHIVE installs it)"
refused other_folder "$work/other_folder.tar.gz holds the package for /elsewhere$prefix, not for the installed $prefix; nothing was changed"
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
exec 8<&-
# A check holds it shared while it looks: an upgrade that waits for one
# longer than it may says so.
exec 8<"$prefix/.upgrade.lock"
flock -s 8
refused higher_version "a check of $prefix has held the upgrades' lock for over 1 s"
unset ORVANE_UPGRADE_WAIT
exec 8<&-
# A wait that is no number is refused before the lock is made or taken.
package_state >"$work/before"
ORVANE_UPGRADE_WAIT=abc "$init" upgrade "$work/higher_version.tar.gz" 2>"$work/err"
check "upgrade refuses ORVANE_UPGRADE_WAIT=abc: exits 1" same "$?" 1
check "and says how to mend it" grep -qF 'orvane: ORVANE_UPGRADE_WAIT=abc is not a number of seconds' "$work/err"
check "with a fix" grep -qF '; fix: unset ORVANE_UPGRADE_WAIT' "$work/err"
package_state >"$work/after"
check "and changes nothing" cmp -s "$work/before" "$work/after"
# The package's file system full: named as such, not as the archive's fault.
used=$(df -Pk /usr/local | awk 'NR == 2 { print $3 }')
mount -o remount,size=$((used + 512))k /usr/local
dd if=/dev/zero of=/usr/local/.filler bs=4k 2>/dev/null
package_state >"$work/before"
"$init" upgrade "$work/higher_version.tar.gz" 2>"$work/err"
check "upgrade with the package's file system full: exits 1" same "$?" 1
check "and says that it does not fit, with a fix" grep -qE \
  "$work/higher_version.tar.gz into the package: it is [0-9]+ KiB, and the file system of $prefix has [0-9]+ KiB free; nothing was changed; fix: df -h $prefix" "$work/err"
package_state >"$work/after"
check "and changes nothing" cmp -s "$work/before" "$work/after"
# An archive of 2 GiB or more (sparse here) is read like any other, on
# every architecture: its whole size is weighed against the free space,
# and no part of it is copied (unsigned, so that no release list stops it
# first).
truncate -s $((2 * 1024 * 1024 * 1024 + 1)) "$work/big.tar.gz"
"$init" upgrade --unsigned "$work/big.tar.gz" 2>"$work/err"
check "an archive of 2 GiB + 1 byte: its whole size weighed against the free space" grep -qE \
  "$work/big.tar.gz into the package: it is 2097152 KiB, and the file system of $prefix has [0-9]+ KiB free; nothing was changed" "$work/err"
rm "$work/big.tar.gz"
rm /usr/local/.filler
mount -o remount,size=50% /usr/local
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
# A second name of the lock (a hard link) is named, with its count.
touch "$prefix/.upgrade.lock" && ln "$prefix/.upgrade.lock" "$prefix/.upgrade.lock-link"
timeout 20 "$init" upgrade "$work/higher_version.tar.gz" 2>"$work/err"
check "upgrade refuses a lock of two names: exits 1" same "$?" 1
check "and names it with its fix" grep -qxF \
  "orvane: $prefix/.upgrade.lock has 2 names (a hard link), so no upgrade can take its lock; fix: rm $prefix/.upgrade.lock" "$work/err"
rm "$prefix/.upgrade.lock" "$prefix/.upgrade.lock-link"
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
# check in a loop through 20 upgrades: each check sees either no upgrade
# or one under way, never an interrupted one, and no upgrade waits on a
# check for longer than it may.
rm -f "$work/check.stop" "$work/checks.log"
(
  n=0
  while [ ! -e "$work/check.stop" ]; do
    n=$((n + 1))
    timeout 60 "$init" check >"$work/check.$n" 2>&1
    echo "$n $?" >>"$work/checks.log"
  done
) &
checker=$!
upgrade_failures=0
for _ in $(seq 10); do
  for a in "$work/good.tar.gz" "$archive"; do
    "$init" upgrade "$a" >"$work/upgrade.out" 2>&1 || { upgrade_failures=$((upgrade_failures + 1)); cat "$work/upgrade.out"; }
  done
done
touch "$work/check.stop"; wait "$checker"
checks=$(wc -l <"$work/checks.log")
echo "  $checks checks during 20 upgrades, $(grep -l 'an upgrade is under way' "$work"/check.[0-9]* | wc -l) of them while one ran"
check "20 upgrades succeed while check runs in a loop" same "$upgrade_failures" 0
check "check ran through the upgrades (more than 5 times)" test "$checks" -gt 5
check "some checks ran while an upgrade held its lock" grep -q 'an upgrade is under way' "$work"/check.[0-9]*
false_alarms=$(awk '$2 != 0 { print $1 }' "$work/checks.log")
for n in $false_alarms; do sed "s/^/  check $n: /" "$work/check.$n"; done
check "no check during the upgrades found a problem" same "$false_alarms" ""
check "no check called an upgrade under way interrupted" expect_exit 1 grep -q 'interrupted upgrade' "$work"/check.[0-9]*
rm -f "$work"/check.[0-9]*
# The stage removed under upgrades, as a pasted rm -rf of it did: an
# upgrade that fails says so, and never blames the archive; the next one
# mends what a removal mid-install left.
rm -f "$work/remove.stop"
(
  while [ ! -e "$work/remove.stop" ]; do
    for stage in "$prefix"/.upgrade-*; do [ -e "$stage" ] && rm -rf "$stage"; done
  done
) &
remover=$!
removed=0 other=0
for _ in $(seq 5); do
  if ! "$init" upgrade "$work/good.tar.gz" >/dev/null 2>"$work/err"; then
    # tar's own lines may name the files it lost; root's last line names
    # the cause, and none blames the archive.
    if grep '^orvane: ' "$work/err" | tail -n 1 | grep -q "was removed while the upgrade ran, by another command" &&
       ! grep -qE "INFO names|is damaged|is not an orvane package|holds no |is not an ELF" "$work/err"; then
      removed=$((removed + 1))
    else
      other=$((other + 1)); sed 's/^/  got: /' "$work/err"
    fi
  fi
done
touch "$work/remove.stop"; wait "$remover"
echo "  $removed of 5 upgrades saw their stage removed"
check "an upgrade whose stage is removed under it says so" test "$removed" -gt 0
check "and never blames the archive" same "$other" 0
check "the next upgrade installs whole" "$init" upgrade "$work/good.tar.gz"
check "and check finds no problem" expect_exit 0 "$init" check

# Over folders that others were let write, the upgrade refuses, naming
# each, and changes nothing; after the printed fixes, unpacked under umask
# 000 and with a folder to make, every package folder is root's 0755 after
# it, and etc/ the web group's 2775.
rm -r "$prefix/web/lang"
chmod 0777 "$prefix/web"
package_state >"$work/before"
"$init" upgrade "$work/good.tar.gz" >/dev/null 2>"$work/err"
check "an upgrade over a folder that others may write is refused" same "$?" 1
check "and names it with its fix" grep -qF "orvane: $prefix/web is root:root 777, so others than root may change what the package runs, and upgrade runs nothing of it; fix: chmod go-w $prefix/web #" "$work/err"
package_state >"$work/after"
check "and changes nothing" cmp -s "$work/before" "$work/after"
chmod go-w "$prefix/web"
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
sign_beside "$work"/*.tar.gz
package_state >"$work/before"
"$init" upgrade "$work/no-info.tar.gz" 2>"$work/err" >/dev/null
check "upgrade refuses an archive without INFO" same "$?" 1
package_state >"$work/after"
check "and changes nothing" cmp -s "$work/before" "$work/after"
"$init" upgrade --downgrade "$work/no-info.tar.gz" 2>"$work/err" >/dev/null
check "upgrade --downgrade takes an archive without INFO" same "$?" 0
check "and says that its files are unchecked" grep -q 'has no INFO, so its files are installed unchecked' "$work/err"
check "and no INFO of the package before it stays" test ! -e "$prefix/INFO"
"$init" upgrade --downgrade "$archive" >/dev/null 2>&1

# conf/ left open with the settings file missing: start and upgrade refuse
# to run anything of the package, naming conf/; after the fix, start
# makes the settings file from the default.
mv "$prefix/etc/orvane.conf" "$work/orvane.conf.kept"
chmod 0777 "$prefix/conf"
for action in start upgrade; do
  if [ "$action" = upgrade ]; then "$init" upgrade "$archive"; else "$init" start; fi >/dev/null 2>"$work/err"
  check "$action with conf/ at 0777: refused" same "$?" 1
  check "$action with conf/ at 0777: names it" grep -qF "orvane: $prefix/conf is root:root 777, so others than root may change what the package runs, and $action runs nothing of it; fix: chmod go-w $prefix/conf" "$work/err"
done
check "and no settings file was made" test ! -e "$prefix/etc/orvane.conf"
chmod go-w "$prefix/conf"
"$init" start 2>"$work/err"
check "start with conf/ mended and no settings file" same "$?" 0
check "makes the settings file from the default" test -f "$prefix/etc/orvane.conf"
mv -f "$work/orvane.conf.kept" "$prefix/etc/orvane.conf"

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

# A release of ARCHIVE...: a folder of its own holding copies of them
# (by name), SHA256SUMS and its signature by KEY (minisign -S; -l for
# the legacy form), with COMMENT as the trusted comment.
release_of() {
  local dir=$1 key=$2 comment=$3 legacy=$4 a
  shift 4
  rm -rf "$dir" && mkdir -p "$dir"
  for a; do cp "$a" "$dir/"; done
  (cd "$dir" && sha256sum -- *.tar.gz) >"$dir/SHA256SUMS"
  minisign -S $legacy -s "$key" -m "$dir/SHA256SUMS" -x "$dir/SHA256SUMS.minisig" -t "$comment" </dev/null >/dev/null
}
key_a=$build/test-release-key/release.key
id_a=$(sed -n 's/^untrusted comment: minisign public key //p' "$build/test-release-key/release.pub")
minisign -G -W -p "$work/b.pub" -s "$work/b.key" >/dev/null
id_b=$(sed -n 's/^untrusted comment: minisign public key //p' "$work/b.pub")
name=${archive##*/}
good=$work/rel/$name
release_of "$work/rel" "$key_a" "orvane release files $name" "" "$archive" "$work/good.tar.gz"
"$init" upgrade "$good" >"$work/out" 2>"$work/err"
check "a signed release installs" same "$?" 0
check "and upgrade names the key and the trusted comment" \
  grep -qxF "orvane: $name is signed by trusted key $id_a: orvane release files $name" "$work/out"
"$init" check >"$work/out"
check "check names the key that signed the install" \
  grep -qxF "orvane: note: the installed package is signed by trusted key $id_a: orvane release files $name" "$work/out"
# What the page reads, as the web server serves it: a signed upgrade's
# record names the key and root's judgement of it. A hand unpack after it
# that leaves the record (an archive without one, as a package older than
# records is) leaves it beside another INFO: check says so, and that the
# page names the key until start judges the record "none". A whole
# archive unpacked by hand brings the package's own record, which says no
# signature was checked.
served_record() { curl -s --max-time 10 "$base/orvane/release.txt"; }
# served_becomes SED TEXT: the lines SED prints of the served record are
# TEXT within 5 s (the web server may keep a file's old content for a
# second after a rename over it).
served_becomes() {
  local i
  for i in $(seq 50); do
    [ "$(served_record | sed -n "$1")" != "$2" ] || return 0
    sleep 0.1
  done
  same "$(served_record | sed -n "$1")" "$2"
}
check "the page gets the signed upgrade's record, with root's judgement" \
  served_becomes '1p;$p' "signature: key $id_a
judged: key $id_a"
unpack_leaving_record() { tar xzf "$work/good.tar.gz" -C / --exclude=web/release.txt; }
unpack_leaving_record
check "a hand unpack that leaves the signed record leaves its key" grep -qx "signature: key $id_a" "$prefix/web/release.txt"
outlived="orvane: note: the installed package is unsigned: it was unpacked by hand after the upgrade that checked key $id_a; "
"$init" check >"$work/out"
check "then check calls the install unsigned, and names the page's key until start" \
  grep -qxF "${outlived}the app's page names key $id_a until $init start judges the record afresh" "$work/out"
check "after the hand unpack, start" "$init" start
check "and the page gets root's judgement: none" served_becomes '$p' "judged: none"
"$init" check >"$work/out"
check "and check still names the upgrade whose record it is, and the page's word" \
  grep -qxF "${outlived}the app's page calls the install unsigned" "$work/out"
"$init" upgrade "$good" >/dev/null && tar xzf "$archive" -C /
check "a whole archive unpacked by hand after a signed upgrade: the page gets the package's own record" \
  served_becomes p "signature: none
info sha256: none"
check "and check calls it unpacked by hand" \
  grep -qxF "orvane: note: the installed package is unsigned: no upgrade checked its signature (it was unpacked by hand); an upgrade of a signed release checks one" <("$init" check)
release_of "$work/legacy" "$key_a" "legacy" -l "$archive"
check "a release signed in minisign's legacy form installs" "$init" upgrade "$work/legacy/$name"

# signed_refused CAUSE TEXT ARCHIVE [ARG...]: upgrade ARG... ARCHIVE exits
# 1 with TEXT and "nothing was changed" in one line, and changes nothing.
signed_refused() {
  local cause=$1 text=$2 target=$3
  shift 3
  package_state >"$work/before"
  "$init" upgrade "$@" "$target" >/dev/null 2>"$work/err"
  local status=$?
  package_state >"$work/after"
  if [ "$status" -eq 1 ] && grep -F -- "$text" "$work/err" | grep -qF "; nothing was changed" &&
     cmp -s "$work/before" "$work/after"; then return 0; fi
  echo "  $cause: exit $status"; sed 's/^/    /' "$work/err"
  return 1
}
# flip FILE AT: FILE with the byte at AT (from 0) XOR 1.
flip() { printf "$(printf '\\%03o' $(( $(od -An -tu1 -j "$2" -N1 "$1") ^ 1 )))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }
# Bytes flipped in turn (every 16th of the signature past its untrusted
# comment, and of SHA256SUMS; five of the archive), each in a fresh copy
# of the good release.
flips=0 flips_refused=0
for file in SHA256SUMS.minisig SHA256SUMS "$name"; do
  size=$(stat -c %s "$work/rel/$file")
  first=0
  [ "$file" != SHA256SUMS.minisig ] || first=$(($(head -1 "$work/rel/$file" | wc -c)))
  if [ "$file" = "$name" ]; then at_list="0 1 $((size / 2)) $((size - 2)) $((size - 1))"; else at_list=$(seq "$first" 16 $((size - 1))); fi
  for at in $at_list; do
    rm -rf "$work/flip" && cp -a "$work/rel" "$work/flip"
    flip "$work/flip/$file" "$at"
    flips=$((flips + 1))
    signed_refused "$file byte $at flipped" "" "$work/flip/$name" && flips_refused=$((flips_refused + 1))
  done
done
echo "  $flips bytes flipped"
check "every flipped byte is refused, nothing changed" same "$flips_refused" "$flips"
release_of "$work/other" "$work/b.key" "orvane release files $name" "" "$archive"
check "a release signed by a key that is not trusted is refused" \
  signed_refused "another key" "is by key $id_b, which is not a trusted key" "$work/other/$name"
rm -rf "$work/comment" && cp -a "$work/rel" "$work/comment"
sed -i '3s/release/forged/' "$work/comment/SHA256SUMS.minisig"
check "a changed trusted comment is refused" \
  signed_refused "trusted comment" "was changed after signing" "$work/comment/$name"
rm -rf "$work/missing" && cp -a "$work/rel" "$work/missing" && cp "$archive" "$work/missing/orvane-unlisted.tar.gz"
check "an archive that SHA256SUMS does not list is refused" \
  signed_refused "not listed" "orvane-unlisted.tar.gz is not listed in" "$work/missing/orvane-unlisted.tar.gz"
rm -rf "$work/renamed" && cp -a "$work/rel" "$work/renamed" && cp "$work/rel/good.tar.gz" "$work/renamed/$name"
check "an archive renamed to another listed name is refused" \
  signed_refused "renamed" "is not the file that" "$work/renamed/$name"
# An ARCHIVE larger than the package's file system has free: without its
# signature's files, refused by the signature before anything is copied;
# listed in a signed release, refused by its size before it is copied,
# naming both sizes (the file system is made small, the archive sparse).
mount -o remount,size=$(($(du -sk /usr/local | cut -f1) + 8192))k /usr/local
free_kib=$(df -Pk /usr/local | awk 'NR == 2 { print $4 }')
rm -rf "$work/huge" "$work/huge-src" && mkdir "$work/huge" "$work/huge-src"
truncate -s $(((free_kib + 4096) * 1024)) "$work/huge-src/huge.tar.gz"
cp --sparse=always "$work/huge-src/huge.tar.gz" "$work/huge/"
check "an archive larger than the free space, unsigned: refused by its signature first" \
  signed_refused "huge, unsigned" "cannot be read" "$work/huge/huge.tar.gz"
release_of "$work/huge" "$key_a" "orvane huge" "" "$work/huge-src/huge.tar.gz"
check "an archive larger than the free space, signed: refused by its size, naming both" \
  signed_refused "huge, signed" "huge.tar.gz into the package: it is $((free_kib + 4096)) KiB, and the file system of $prefix has" "$work/huge/huge.tar.gz"
rm -rf "$work/huge" "$work/huge-src"
# An ARCHIVE at the name of a signed release's archive that is not that
# archive, however large: its bytes are read where they lie and weighed
# against the signed SHA256SUMS before any of them is copied, so the
# refusal names the archive, not the free space, and the package's file
# system (16 MiB free here) never holds any of it, while the upgrade runs
# (sampled) or after. Sparse and larger than the free space; sparse and
# three quarters of it; the signed archive that the web server's user
# appends to while the upgrade reads it, from a file system of its own
# that bounds it.
mount -o remount,size=$(($(du -sk /usr/local | cut -f1) + 16384))k /usr/local
free_kib=$(df -Pk /usr/local | awk 'NR == 2 { print $4 }')
free_now() { df -Pk /usr/local | awk 'NR == 2 { print $4 }'; }
# grow_start FILE: the web server's user appends 256 KiB to FILE every
# 5 ms or so, until grow_stop or its file system is full; grow_big FILE:
# FILE holds 1 MiB more than the free space.
grow_start() {
  rm -f "$work/grow.stop"
  "${as_web[@]}" sh -c 'end=$(($(date +%s) + 60))
    while [ ! -e "$2" ] && [ "$(date +%s)" -lt "$end" ]; do head -c 262144 /dev/zero >>"$1" || exit 0; sleep 0.005; done' \
    grow "$1" "$work/grow.stop" &
  grower=$!
}
grow_big() { [ "$(($(stat -c %s "$1") / 1024))" -gt "$((free_kib + 1024))" ]; }
grow_stop() { touch "$work/grow.stop"; wait "$grower"; }
mkdir -p "$work/grow"
mount -t tmpfs -o size=$((free_kib + 65536))k,mode=0755 tmpfs "$work/grow"
for case in sparse-larger sparse-fitting growing; do
  bogus=$work/bogus
  [ "$case" != growing ] || bogus=$work/grow/rel
  release_of "$bogus" "$key_a" "orvane bogus" "" "$archive"
  target=$bogus/$name
  case $case in
    sparse-larger) rm "$target" && truncate -s $(((free_kib + 4096) * 1024)) "$target" ;;
    sparse-fitting) rm "$target" && truncate -s $((free_kib * 3 / 4 * 1024)) "$target" ;;
    growing) chown "$web_user" "$target" && grow_start "$target" && wait_for 30 grow_big "$target" ;;
  esac
  package_state >"$work/before"
  rm -f "$work/free.stop"
  ( end=$((SECONDS + 120)); while [ ! -e "$work/free.stop" ] && [ "$SECONDS" -lt "$end" ]; do free_now; done ) >"$work/free.log" &
  sampler=$!
  "$init" upgrade "$target" >/dev/null 2>"$work/err"
  status=$?
  touch "$work/free.stop"; wait "$sampler"
  [ "$case" != growing ] || grow_stop
  check "$case: refused" same "$status" 1
  check "$case: naming the archive" grep -qE \
    "^orvane: ($name is not the file that $bogus/SHA256SUMS lists under that name|$target (grew|changed) while it was (read|copied)); nothing was changed" "$work/err"
  check "$case: not the free space" expect_exit 1 grep -qE "KiB free|is full" "$work/err"
  package_state >"$work/after"
  check "$case: changes nothing" cmp -s "$work/before" "$work/after"
  least=$(sort -n "$work/free.log" | head -n 1)
  check "$case: no part of it ever in the package's file system" test "${least:-0}" -ge "$((free_kib - 256))"
done
# A signal ends the upgrade while it reads a large archive where it lies
# (8 GiB, sparse), not once the read is done.
rm "$target" && truncate -s 8G "$target"
package_state >"$work/before"
"$init" upgrade "$target" >/dev/null 2>"$work/err" &
upgrader=$!
stage_made() { compgen -G "$prefix/.upgrade-*" >/dev/null; }
upgrader_gone() { ! kill -0 "$upgrader" 2>/dev/null; }
wait_for 30 stage_made
sleep 0.5
kill -TERM "$upgrader"
wait_for 20 upgrader_gone || kill -KILL "$upgrader"
wait "$upgrader"
check "an upgrade signalled while it reads a large archive: exits 1" same "$?" 1
check "and says that a signal stopped it" grep -qxF "orvane: the upgrade was stopped by a signal; nothing was changed" "$work/err"
package_state >"$work/after"
check "and changes nothing" cmp -s "$work/before" "$work/after"
rm -rf "$work/bogus"
mount -o remount,size=50% /usr/local
# The web server's user rewrites ARCHIVE over and over while upgrades read
# it, with the signed archive (for 0.3 s) and another package's (0.05 s)
# in turn: whichever bytes each read finds, an upgrade installs the signed
# archive's or refuses, naming the archive, before its copy or at it, so
# the package is the signed archive's after each one.
release_of "$work/grow/rel" "$key_a" "orvane rewritten" "" "$archive"
target=$work/grow/rel/$name
check "the signed archive installs" "$init" upgrade "$target"
package_state >"$work/signed"
chown "$web_user" "$target"
rm -f "$work/grow.stop"
"${as_web[@]}" sh -c 'end=$(($(date +%s) + 120))
  while [ ! -e "$4" ] && [ "$(date +%s)" -lt "$end" ]; do cat "$2" >"$1"; sleep 0.3; cat "$3" >"$1"; sleep 0.05; done' \
  rewrite "$target" "$archive" "$work/good.tar.gz" "$work/grow.stop" &
grower=$!
installed=0 before_copy=0 at_copy=0 other=0
for _ in $(seq 12); do
  if "$init" upgrade "$target" >/dev/null 2>"$work/err"; then
    installed=$((installed + 1))
  elif grep -qE "^orvane: ($name is not the file that|$target (grew|shrank) while it was read).*; nothing was changed" "$work/err"; then
    before_copy=$((before_copy + 1))
  elif grep -qE "^orvane: $target (grew|shrank|changed) while it was copied; nothing was changed" "$work/err"; then
    at_copy=$((at_copy + 1))
  else
    other=$((other + 1)); sed 's/^/  got: /' "$work/err"
  fi
  package_state >"$work/after"
  cmp -s "$work/signed" "$work/after" || { other=$((other + 1)); echo "  the package is not the signed archive's"; }
done
grow_stop
echo "  of 12 upgrades of an archive rewritten meanwhile, $installed installed it, $before_copy refused it before the copy, $at_copy at the copy"
check "an archive rewritten while it is read: installed as signed or refused by its name" same "$other" 0
umount "$work/grow"
rm -rf "$work/grow"
rm -f "$work/unsigned-dir/"* 2>/dev/null; mkdir -p "$work/unsigned-dir" && cp "$archive" "$work/unsigned-dir/"
# The package trusts a key: a refusal never names --unsigned, however the
# release's files are missing or replaced (a mirror's attacker drops them).
check "an archive without a signature is refused" \
  signed_refused "no signature" "; fix: # put the release's SHA256SUMS and SHA256SUMS.minisig" "$work/unsigned-dir/$name"
check "and --unsigned is not named" expect_exit 1 grep -qF -- "--unsigned" "$work/err"
for kind in fifo link; do
  rm -rf "$work/odd-$kind" && cp -a "$work/rel" "$work/odd-$kind"
  for file in SHA256SUMS SHA256SUMS.minisig; do
    rm -f "$work/odd-$kind/$file"
    if [ "$kind" = fifo ]; then mkfifo "$work/odd-$kind/$file"; else ln -s "$work/nowhere" "$work/odd-$kind/$file"; fi
    check "$file a $kind: refused" signed_refused "$file a $kind" "" "$work/odd-$kind/$name"
    check "$file a $kind: --unsigned is not named" expect_exit 1 grep -qF -- "--unsigned" "$work/err"
    rm -f "$work/odd-$kind/$file" && cp "$work/rel/$file" "$work/odd-$kind/$file"
  done
done
"$init" upgrade --unsigned "$work/unsigned-dir/$name" >"$work/out" 2>&1
check "upgrade --unsigned installs it" same "$?" 0
check "and says that no signature was checked" grep -qF "without checking a signature (--unsigned)" "$work/out"
"$init" check >"$work/out"
check "check then notes an unsigned install" \
  grep -qxF "orvane: note: the installed package is unsigned: it was installed by upgrade --unsigned" "$work/out"
tar xzf "$work/good.tar.gz" -C /
"$init" check >"$work/out"
check "and one unpacked by hand over a signed install" \
  grep -qxF "orvane: note: the installed package is unsigned: no upgrade checked its signature (it was unpacked by hand); an upgrade of a signed release checks one" "$work/out"

# Rotation: 1.0.1, signed by A, brings B as well; 1.0.2, signed by B,
# brings B alone. B is trusted only once 1.0.1 is installed, and A no
# longer once 1.0.2 is.
with_keys() { cat "$build/test-release-key/release.pub" "$work/b.pub" >conf/trusted-keys; }
only_b() { cp "$work/b.pub" conf/trusted-keys; }
v101() { edit_head 's/^version = .*/version = 1.0.1/'; with_keys; }
v102() { edit_head 's/^version = .*/version = 1.0.2/'; only_b; }
pack v101 v101
pack v102 v102
release_of "$work/r101" "$key_a" "orvane 1.0.1" "" "$work/v101.tar.gz"
release_of "$work/r102" "$work/b.key" "orvane 1.0.2" "" "$work/v102.tar.gz"
release_of "$work/r100a" "$key_a" "orvane 1.0.0" "" "$archive"
# The installed keys file damaged: an archive whose own keys are not the
# ones the installed INFO names (1.0.1 brings B) is refused, so that no
# key comes in that way; the release of the installed version mends it.
sed -i '2s/^RW/XX/' "$prefix/conf/trusted-keys"
check "keys damaged: an archive with other keys than INFO names is refused" \
  signed_refused "other keys" "does not hold the trusted keys that INFO names, so its signature cannot be checked" "$work/r101/v101.tar.gz"
"$init" upgrade "$work/r100a/$name" >/dev/null 2>"$work/err"
check "keys damaged: the release of the installed version installs" same "$?" 0
check "and says which keys checked it" grep -qF "the signature is checked with the keys that INFO names" "$work/err"
check "and puts the keys file back" expect_exit 0 "$init" check
check "before the hand-over, B's release is refused" \
  signed_refused "B before" "is by key $id_b, which is not a trusted key" "$work/r102/v102.tar.gz"
check "1.0.1, signed by A, installs" "$init" upgrade "$work/r101/v101.tar.gz"
check "then 1.0.2, signed by B, installs" "$init" upgrade "$work/r102/v102.tar.gz"
check "and A is no longer trusted" \
  signed_refused "A after" "is by key $id_a, which is not a trusted key" "$work/r100a/$name" --downgrade
"$init" upgrade --downgrade --unsigned "$archive" >/dev/null || exit 1

# Uninstall keeps the user's settings and the client's state; --purge
# removes them too. The platform's session store stays.
client_files() { find "$client_home" -mindepth 1 -printf '%P\n' | sort | tr '\n' ' '; }
# The rc links that an owner made to the init script (README, step 5): in
# /usr/local/etc/rc.d, and in a busybox root, whose /etc is the test's
# copy, in /etc/rc.d and (a link to that link) in /etc/rc.d/rc3.d too.
rc_links=(/usr/local/etc/rc.d/S50orvane)
mkdir -p /usr/local/etc/rc.d
ln -s "$init" /usr/local/etc/rc.d/S50orvane
if [ -n "$nas_root" ]; then
  mkdir -p "$nas_root/etc/rc.d/rc3.d"
  ln -s "$init" "$nas_root/etc/rc.d/S50orvane"
  ln -s ../S50orvane "$nas_root/etc/rc.d/rc3.d/S50orvane"
  rc_links=(/etc/rc.d/S50orvane /etc/rc.d/rc3.d/S50orvane "${rc_links[@]}")
fi
# rc_link_lines TEXT: the lines that name each rc link, TEXT after its name.
rc_link_lines() { local link; for link in "${rc_links[@]}"; do echo "orvane: $link links to $1$link"; done; }
"$init" uninstall >"$work/uninstall.out"
check "uninstall" same "$?" 0
check "uninstall names every rc link to the init script" \
  same "$(grep ' links to ' "$work/uninstall.out")" "$(rc_link_lines "$init; once the package is not to come back: rm ")"
check "uninstall says how to remove what it kept" \
  grep -qxF "orvane: $init stays: it does nothing at boot, and $init uninstall --purge removes what was kept" "$work/uninstall.out"
check "uninstall stops the client" test ! -S "$client_home/ondrel.sock"
check "uninstall keeps etc/orvane.conf and the web servers' snippets, and leaves only the not-installed page and a small init script" \
  same "$(find "$prefix" | sort | tr '\n' ' ')" "$prefix $prefix/conf $prefix/conf/apache2-orvane.conf $prefix/conf/busybox-httpd.conf $prefix/conf/cgi-method-gate $prefix/conf/lighttpd-orvane.conf $prefix/conf/nginx-orvane.conf $prefix/etc $prefix/etc/orvane.conf $prefix/init $prefix/init/orvane.sh $prefix/web $prefix/web/index.html "
check "the init script left is root's alone" same "$(mode_of "$prefix/init") / $(mode_of "$init")" "755 root root / 755 root root"
# A boot and a shutdown through the rc link left: quiet, and done.
for action in start stop restart; do
  /usr/local/etc/rc.d/S50orvane "$action" >"$work/boot.out" 2>&1
  check "after uninstall, the rc link's $action exits 0" same "$?" 0
  check "and says nothing" same "$(cat "$work/boot.out")" ""
done
check "after uninstall, status says the client does not run (3)" expect_exit 3 /usr/local/etc/rc.d/S50orvane status
check "after uninstall, check says that the package is not installed (1)" expect_exit 1 "$init" check
check "after uninstall, an unknown action is refused (2)" expect_exit 2 "$init" frobnicate
# A copy of the script left, made to name a home that is no full path: its
# purge refuses it and removes nothing.
for bad_home in "''" "var/lib/ondrel"; do
  rm -rf "$work/copy" && mkdir -p "$work/copy/pkg/init" "$work/copy/cwd/var/lib/ondrel"
  sed "s|^home=.*|home=$bad_home|" "$init" >"$work/copy/pkg/init/orvane.sh"
  (cd "$work/copy/cwd" && sh "$work/copy/pkg/init/orvane.sh" uninstall --purge) 2>"$work/err"
  check "the script left refuses to purge a home of $bad_home: exits 1" same "$?" 1
  check "and removes nothing" same "$(cd "$work/copy" && find . | sort | tr '\n' ' ')" \
    ". ./cwd ./cwd/var ./cwd/var/lib ./cwd/var/lib/ondrel ./pkg ./pkg/init ./pkg/init/orvane.sh "
done
rm -rf "$work/copy"
check "uninstall keeps only the client's own files in its home" same "$(client_files | sed 's/ondrel.log //')" "downloads state "
check "uninstall leaves the session store" test -d "$store"
check "the not-installed page and its folder are root's alone" \
  same "$(mode_of "$prefix/web") / $(mode_of "$prefix/web/index.html")" "755 root root / 644 root root"
# The web server still serves the package's folder: its address says the
# app is not installed, in every language of the page, and names no init
# script (the page is for anyone who opens the app, not for root).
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
"$prefix/init/orvane.sh" uninstall --purge >"$work/purge.out"
check "uninstall --purge" same "$?" 0
check "uninstall --purge removes the package" test ! -e "$prefix"
check "uninstall --purge removes the client's home" test ! -e "$client_home"
check "uninstall --purge leaves the session store" test -d "$store"
check "uninstall --purge names every rc link left dangling, with its fix" \
  same "$(grep ' links to ' "$work/purge.out")" "$(rc_link_lines "the removed $init, and fails at boot; fix: rm ")"

# Uninstall, then the purge by the script that uninstall left.
tar xzf "$archive" -C /
check "a reinstall after the purge starts" "$init" start
ONDREL_HOME=$client_home /usr/local/bin/ondrelctl bind alice >/dev/null
"$init" uninstall >/dev/null || exit 1
check "after uninstall, the client's state stays" test -f "$client_home/state"
cp "$work/purge.out" "$work/purge-by-root.out"
"$init" uninstall --purge >"$work/purge.out" 2>&1
check "then the script left purges: exits 0" same "$?" 0
check "and says what it removed" grep -qxF "orvane: removed $prefix and the client's home $client_home" "$work/purge.out"
# snippet_lines FILE: the lines of FILE that say which lines of the web
# servers' configurations to take out.
snippet_lines() { sed -n '/take out of the web server/,/links to/p' "$1" | grep -v ' links to '; }
check "and names the web servers' lines to take out, as root's program's purge does" \
  same "$(snippet_lines "$work/purge.out")" "$(snippet_lines "$work/purge-by-root.out")"
check "and they are the package's snippets" grep -qF "conf/lighttpd-orvane.conf" "$work/purge.out"
check "and removes the package" test ! -e "$prefix"
check "and the client's home" test ! -e "$client_home"
check "and leaves the session store" test -d "$store"
check "and names every rc link left dangling, with its fix" \
  same "$(grep ' links to ' "$work/purge.out")" "$(rc_link_lines "the removed $init, and fails at boot; fix: rm ")"
grep ' links to ' "$work/purge.out" | sed 's/^.*; fix: //' | while IFS= read -r fix; do nas_shell "$fix"; done
check "its fixes remove the links" same "$(for link in "${rc_links[@]}"; do ls -d "${nas_root}$link" 2>/dev/null; done)" ""

# What cannot be written is a failure, said with what was done: a release
# record, the not-installed page, the script left. The shim makes the one
# name fail as on a full file system (in /tmp, which a busybox root shares).
cp "$build/tests/libname_fail.so" "$work/name_fail.so"
# says TEXT FILE: FILE holds TEXT; shows FILE when not.
says() { grep -qF -- "$1" "$2" && return 0; sed 's/^/  got: /' "$2"; return 1; }
# (A sanitized build's runtime must come first, unless told not to mind.)
fail_name() {
  ORVANE_FAIL_NAME=$1 LD_PRELOAD=$work/name_fail.so ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    "$init" "${@:2}"
}
tar xzf "$archive" -C /
"$init" start >/dev/null || exit 1
fail_name release.txt upgrade --downgrade --unsigned "$archive" >"$work/out" 2>"$work/err"
check "an upgrade whose release record cannot be written: exits 1" same "$?" 1
check "and says that it upgraded, and what it could not write" says \
  "orvane: upgraded $prefix from $archive, but cannot write its release record $prefix/web/release.txt (No space left on device)" "$work/err"
check "and never says it upgraded as a success" expect_exit 1 grep -q '^orvane: upgraded' "$work/out"
check "and leaves no release record" test ! -e "$prefix/web/release.txt"
check "and the upgraded package runs" "$init" start
fail_name web uninstall >"$work/out" 2>"$work/err"
check "an uninstall that cannot leave the not-installed page: exits 1" same "$?" 1
check "and says what it could not leave" says "orvane: cannot leave the page that says the app is not installed in $prefix/web: No space left on device" "$work/err"
check "and what it did" says "orvane: uninstall failed part way: the package was removed as said above, but the page that says the app is not installed could not be left" "$work/err"
check "and still leaves the script" says "orvane: $init stays: it does nothing at boot" "$work/out"
check "and removed the package" test ! -e "$prefix/bin"
tar xzf "$archive" -C /
"$init" start >/dev/null || exit 1
fail_name init uninstall >"$work/out" 2>"$work/err"
check "an uninstall that cannot leave its script: exits 1" same "$?" 1
check "and says what it could not leave, with how to remove what was kept" \
  says "orvane: cannot leave $init, which would remove what was kept (No space left on device); to remove it: rm -r $prefix $client_home" "$work/err"
check "and what it did" says "but the script that would remove what was kept could not be left" "$work/err"
check "and still leaves the page" test -f "$prefix/web/index.html"
checks_done
