#!/usr/bin/env bash
# The administrator's actions of the init script on an installed package,
# inside a private mount namespace (tests/support/nas_setup.sh):
#   check      a table of broken installs, one row per condition: check
#              names the problem, with a fix, and changes nothing
# (upgrade and uninstall: tests/nas_upgrade_test.sh)
#   nas_admin_test.sh BUILD_DIR PREFIX
source "$(dirname "$0")/support/nas_setup.sh"
nas_install
token=$(/usr/local/bin/nas-session create --user admin)
"$init" start || exit 1
nas_serve
act get_information >/dev/null

# Everything that check could change: each path's type, mode, owners, size,
# time and, for a file, its contents.
snapshot() {
  find "$prefix" /var/lib /usr/local -printf '%p %y %m %u %g %s %T@\n' | sort
  find "$prefix" /var/lib /usr/local -type f -exec sha256sum {} + | sort
}
# every_line_has_a_fix FILE: each line of FILE names its fix.
every_line_has_a_fix() { ! grep -v '; fix: ' "$1"; }

check "a sound install: check exits 0" expect_exit 0 "$init" check
check "a sound install: check says so, in one line" same "$("$init" check)" "orvane: no problem found"

# One row per broken condition: break_ROW makes it, mend_ROW undoes it, and
# check must print the row's text.
json_c_found() { ldd "$prefix/web/cgi-bin/orvane" | awk '$1 == "libjson-c.so.5" && $3 ~ /^\// { print $3 }'; }
json_c=$(readlink -f "$(json_c_found)")
break_json_c_broken() { mount --bind /dev/null "$json_c"; }
mend_json_c_broken() { umount "$json_c"; }
# Each folder where the loader finds json-c (the package's lib/, the
# system's) is covered by a folder of links to all its other files, made
# before it covers the folder (the tools that make it may need the folder).
hidden=()
break_json_c_missing() {
  local found folder entry n=0
  while found=$(json_c_found) && [ -n "$found" ] && [ $n -lt 3 ]; do
    n=$((n + 1))
    folder=$(dirname "$(readlink -f "$found")")
    mkdir -p "$work/hidden$n" "$work/links$n"
    mount --bind "$folder" "$work/hidden$n"
    for entry in "$work/hidden$n"/*; do
      case ${entry##*/} in libjson-c.so*) ;; *) ln -s "$entry" "$work/links$n/" ;; esac
    done
    mount --bind "$work/links$n" "$folder"
    hidden+=("$folder")
  done
}
mend_json_c_missing() {
  local n=0 folder
  for folder in "${hidden[@]}"; do n=$((n + 1)); umount "$folder" && umount "$work/hidden$n"; done
  hidden=()
}
break_platform_library() { mv /usr/local/lib/libondrel.so.1 "$work/"; }
mend_platform_library() { mv "$work/libondrel.so.1" /usr/local/lib/; }
# INFO as the package's archive writes it; the test keeps the real one aside.
write_info() {
  [ -e "$prefix/INFO" ] && [ ! -e "$work/INFO.real" ] && mv "$prefix/INFO" "$work/INFO.real"
  printf '%s\n' "$@" >"$prefix/INFO"
}
restore_info() { rm -f "$prefix/INFO"; [ ! -e "$work/INFO.real" ] || mv "$work/INFO.real" "$prefix/INFO"; }
break_old_c_library() { write_info 'name = orvane' 'min_glibc = 99.1'; }
mend_old_c_library() { restore_info; }
break_changed_file() { write_info 'name = orvane' "sha256 bin/orvaneservice = $(printf '0%.0s' $(seq 64))"; }
mend_changed_file() { restore_info; }
break_etc_mode() { chgrp root "$prefix/etc"; chmod 00755 "$prefix/etc"; }
mend_etc_mode() { chgrp "$web_user" "$prefix/etc"; chmod 2775 "$prefix/etc"; }
break_etc_full() {
  cp -a "$prefix/etc" "$work/etc"
  mount -t tmpfs -o size=64k,mode=2775,gid="$(getent group "$web_user" | cut -d: -f3)" tmpfs "$prefix/etc"
  cp -a "$work/etc/." "$prefix/etc/"
  dd if=/dev/zero of="$prefix/etc/.filler" bs=4k 2>/dev/null
}
mend_etc_full() { umount "$prefix/etc"; rm -rf "$work/etc"; }
break_conf_mode() { chown root:root "$prefix/etc/orvane.conf"; chmod 0644 "$prefix/etc/orvane.conf"; }
mend_conf_mode() { chown "$web_user:$web_user" "$prefix/etc/orvane.conf"; chmod 0664 "$prefix/etc/orvane.conf"; }
break_conf_missing() { mv "$prefix/etc/orvane.conf" "$work/"; }
mend_conf_missing() { mv "$work/orvane.conf" "$prefix/etc/"; }
break_no_web_user() { export ORVANE_WEB_USER=nosuchuser; }
mend_no_web_user() { unset ORVANE_WEB_USER; }
break_web_user_outside() { export ORVANE_WEB_USER=nobody; }
mend_web_user_outside() { unset ORVANE_WEB_USER; }
break_no_web_group() { export ORVANE_WEB_GROUP=nosuchgroup; }
mend_no_web_group() { unset ORVANE_WEB_GROUP; }
break_store_missing() { mv "$store" /var/lib/store.aside; }
mend_store_missing() { mv /var/lib/store.aside "$store"; }
break_store_group() { chgrp root "$store"; }
mend_store_group() { chgrp "$web_user" "$store"; }
break_store_open() { chmod 0770 "$store"; }
mend_store_open() { chmod 0750 "$store"; }
break_home_group() { chgrp root "$client_home"; }
mend_home_group() { chgrp "$web_user" "$client_home"; }
break_home_mode() { chmod 00700 "$client_home"; }
mend_home_mode() { chmod 2770 "$client_home"; }
break_no_program() { export ONDREL_PROGRAM=/usr/local/libexec/ondrel/none; }
mend_no_program() { unset ONDREL_PROGRAM; }
: >"$work/ondreld"
break_program_not_executable() { export ONDREL_PROGRAM=$work/ondreld; }
mend_program_not_executable() { unset ONDREL_PROGRAM; }
break_relative_setting() { export ONDREL_HOME=var/lib/ondrel; }
mend_relative_setting() { unset ONDREL_HOME; }
break_client_stopped() { "$init" stop; }
mend_client_stopped() { "$init" start; }
# Hung long enough to outlast the snapshot and check's 3-second probe on a
# busy machine; mended once it answers again.
break_client_hung() { ctl hang 10; }
mend_client_hung() {
  local deadline=$((SECONDS + 15))
  until ctl show 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
}
break_upgrade_left() { mkdir "$prefix/.upgrade-AbC123"; }
mend_upgrade_left() { rmdir "$prefix/.upgrade-AbC123"; }
break_snippet_missing() { mv "$prefix/conf/lighttpd-orvane.conf" "$work/"; }
mend_snippet_missing() { mv "$work/lighttpd-orvane.conf" "$prefix/conf/"; }

rows=(
  "json_c_missing|web/cgi-bin/orvane: the loader finds no libjson-c.so.5; fix: reinstall the package"
  "json_c_broken|web/cgi-bin/orvane: the loader cannot load it (/"
  "json_c_broken|libjson-c.so.5: file too short); fix: reinstall the package"
  "platform_library|web/cgi-bin/orvane: the loader finds no libondrel.so.1"
  "old_c_library|the package needs C library 99.1, the NAS has "
  "changed_file|bin/orvaneservice is missing or differs from the package's INFO"
  "etc_mode|$prefix/etc is root:root 755, so orvane may not rewrite its settings there"
  "etc_full|the file system of $prefix/etc has 0 KiB free"
  "conf_mode|$prefix/etc/orvane.conf is root:root 644, so orvane may not rewrite it"
  "conf_missing|$prefix/etc/orvane.conf is missing"
  "no_web_user|there is no user nosuchuser"
  "web_user_outside|the web server's user nobody is not in group $web_user"
  "no_web_group|there is no group nosuchgroup"
  "store_missing|the session store $store is missing"
  "store_group|the session store $store is root:root 750, so the web server cannot revive sessions"
  "store_open|the session store $store is root:$web_user 770, and a store that others may write is refused"
  "home_group|the client's home $client_home is root:root 2770, so orvane may not reach the client"
  "home_mode|the client's home $client_home is root:$web_user 700, so orvane may not reach the client"
  "no_program|the download client is not installed at /usr/local/libexec/ondrel/none"
  "program_not_executable|the download client $work/ondreld may not be run"
  "relative_setting|ONDREL_HOME is \"var/lib/ondrel\", not an absolute path"
  "client_stopped|the download client is not running"
  "client_hung|runs but does not answer within 3 seconds"
  "upgrade_left|an interrupted upgrade left $prefix/.upgrade-AbC123"
  "snippet_missing|the web server snippet $prefix/conf/lighttpd-orvane.conf is missing"
)
for row in "${rows[@]}"; do
  name=${row%%|*} text=${row#*|}
  "break_$name" >/dev/null
  snapshot >"$work/before"
  "$init" check >"$work/out"
  status=$?
  snapshot >"$work/after"
  check "check, $name: exits 1" same "$status" 1
  check "check, $name: names the problem" grep -qF -- "$text" "$work/out"
  check "check, $name: every line has a fix" every_line_has_a_fix "$work/out"
  check "check, $name: changes nothing" cmp -s "$work/before" "$work/after"
  "mend_$name" >/dev/null
done
check "mended: check exits 0 again" expect_exit 0 "$init" check
checks_done
