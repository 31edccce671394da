# check: looks over the whole install and changes nothing but its own probe
# files, which it removes; sourced by init/orvane.sh. It tries what the web
# server's user will do (make a file in etc/ and in the client's home, read
# a session file, reach the client's socket) as that user, and reads modes
# only to explain a probe that failed. Root opens no name in etc/ or the
# client's home: it looks at them with stat, which never follows a link at
# the last name, and every probe is bounded by timeout.
#
# Each problem is one line: "orvane: WHAT, so WHY; fix: COMMAND". COMMAND
# mends it when pasted into root's shell on the NAS; what follows " # " is a
# remark, and a fix that no command can do is a remark alone. ARCHIVE in a
# fix stands for the package's archive. Lines "orvane: note: ..." say what
# check looked at; they are no problem.

problem() { echo "orvane: $1; fix: $2"; }
note() { echo "orvane: note: $1"; }

# A word as the shell reads it back: quoted only when it must be.
shq() {
  case $1 in
    *[!A-Za-z0-9/._+:=@%,-]*|'') printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
    *) printf '%s' "$1" ;;
  esac
}

# What a name is, never following a link at its last component: file,
# folder, link, fifo, socket, device or missing.
a_kind() {
  case $1 in
    folder) echo "a folder" ;; link) echo "a symbolic link" ;; fifo) echo "a FIFO" ;;
    socket) echo "a socket" ;; device) echo "a device" ;; file) echo "a regular file" ;;
    *) echo "an unusual file" ;;
  esac
}
# The command that removes a name of that kind.
removal() { if [ "$1" = folder ]; then echo "rm -r $(shq "$2")"; else echo "rm $(shq "$2")"; fi; }

# "owner:group mode" of a name (its own, not a link's target), and whether
# an ACL adds to the mode.
described() {
  stat -c '%U:%G %a' -- "$1" 2>/dev/null
}
has_acl() { ls -ld -- "$1" 2>/dev/null | cut -c 11 | grep -q '+'; }
others_may_write() { [ $((0$(stat -c %a -- "$1") & 002)) -ne 0 ]; }

# probe SECONDS COMMAND [ARG...]: runs it as the web server's user, killed
# after SECONDS (status 124 then); prints its exit status, a blank and its
# messages in one line. probed RESULT sets rc and out from that.
probe() {
  seconds=$1
  shift
  out=$(as_web_user timeout -k 1 "$seconds" "$@" 2>&1 </dev/null)
  rc=$?
  printf '%s %s\n' "$rc" "$(printf '%s' "$out" | tr '\t\n' '  ' | sed 's/ *$//')"
}
probed() { rc=${1%% *} out=${1#* }; }
# The reason at the end of a tool's message ("mktemp: ...: Read-only file
# system" gives "Read-only file system").
reason_of() { printf '%s\n' "$1" | sed 's/.*: //'; }

# The mount point of the file system that holds a path.
mount_point() { df -P -- "$1" 2>/dev/null | awk 'NR == 2 { print $NF }'; }
free_kib() { df -Pk -- "$1" 2>/dev/null | awk 'NR == 2 { print $4 }'; }
free_inodes() { df -Pi -- "$1" 2>/dev/null | awk 'NR == 2 && $2 > 0 { print $4 }'; }

# The first running web server (lighttpd, httpd, nginx, apache2) of this
# mount namespace that runs as a user other than root: "USER NAME PID".
running_web_server() {
  ns=$(readlink /proc/self/ns/mnt)
  for comm in $(grep -lxE 'lighttpd|httpd|nginx|apache2' /proc/[0-9]*/comm 2>/dev/null); do
    dir=${comm%/comm}
    [ "$(readlink "$dir/ns/mnt" 2>/dev/null)" = "$ns" ] || continue
    uid=$(awk '$1 == "Uid:" { print $3 }' "$dir/status" 2>/dev/null)
    [ -n "$uid" ] && [ "$uid" != 0 ] || continue
    user=$(getent passwd "$uid" | cut -d: -f1)
    echo "${user:-$uid} $(cat "$dir/comm" 2>/dev/null) ${dir#/proc/}"
    return
  done
}

# Sets web_user to the user that the web server runs as: ORVANE_WEB_USER,
# else the running web server's, else the platform's default; says which.
choose_web_user() {
  seen=$(running_web_server)
  seen_user=${seen%% *}
  if [ -n "${ORVANE_WEB_USER:-}" ]; then
    note "probed as the web server's user $web_user, which ORVANE_WEB_USER names"
  elif [ -n "$seen" ]; then
    set -- $seen
    web_user=$1
    note "probed as the web server's user $web_user, the user of the running $2 (pid $3)"
  else
    note "probed as the web server's user $web_user, the platform's default, as no web server runs (set ORVANE_WEB_USER to name another)"
  fi
}
# The fix for a web server's user that ORVANE_WEB_USER names wrongly, when
# a running web server shows the right one; else FIX.
web_user_fix() {
  if [ -n "${ORVANE_WEB_USER:-}" ] && [ -n "$seen_user" ] && [ "$seen_user" != "$web_user" ]; then
    echo "export ORVANE_WEB_USER=$seen_user # the user that the running web server runs as"
  else
    echo "$1"
  fi
}

# The init script as a fix names it, and the fix for the package's own files.
init_cmd=$(shq "$self")
reinstall_cmd="$init_cmd upgrade ARCHIVE"
reinstall="$reinstall_cmd # reinstalls the package from its archive"

# The fix for a program or library of the package that the loader cannot
# load, from what the loader said: a platform library is the platform's to
# mend, anything else (a file of the package broken or missing) is mended by
# reinstalling the package.
library_fix() {
  platform_libraries="libnas_cgi.so.1 libnas_conffile.so.1 libondrel.so.1"
  [ -f "$package/INFO" ] && platform_libraries=$(info_value platform_libraries)
  for library in $platform_libraries; do
    case $1 in
      *"$library"*)
        echo "# the NAS platform provides it: repair the platform, and give the web server and this shell its library path (LD_LIBRARY_PATH)"
        return ;;
    esac
  done
  echo "$reinstall"
}

# The loader's verdict on each ELF file of the package; what the web server
# runs (web/) is asked as the web server's user, the rest as root.
check_loader() {
  command -v ldd >/dev/null || { problem "cannot ask the loader about the package's programs (no ldd)" "# check by hand that $package/web/cgi-bin/orvane runs"; return; }
  find "$package" -type f ! -path "$package/etc/*" ! -path "$package/.upgrade-*" | sort | while IFS= read -r file; do
    is_elf "$file" || continue
    name=${file#"$package"/}
    if [ -n "$web_user_ok" ] && [ "${name#web/}" != "$name" ]; then
      out=$(as_web_user timeout 10 ldd "$file" 2>&1)
    else
      out=$(timeout 10 ldd "$file" 2>&1)
    fi
    rc=$?
    out=$(printf '%s\n' "$out" | tr '\t' ' ')
    missing=$(printf '%s\n' "$out" | sed -n 's/^[[:space:]]*\([^ ]*\) => not found$/\1/p' | tr '\n' ' ')
    versions=$(printf '%s\n' "$out" | sed -n "s/.*: \(version .* not found\).*/\1/p" | tr '\n' ' ')
    if [ -n "$missing" ]; then
      fix=$(library_fix "$missing")
      case $missing in
        *libjson-c*) ;;
        *) [ "$fix" = "$reinstall" ] && fix="# install a package built for this NAS's system, whose libraries the NAS has" ;;
      esac
      problem "$name: the loader finds no ${missing% }" "$fix"
    elif [ -n "$versions" ]; then
      problem "$name: the NAS's libraries are too old (${versions% })" "# install a package built for this NAS's system"
    elif [ "$rc" -ne 0 ]; then
      reason=$(printf '%s\n' "$out" | sed -n '1s/.*error while loading shared libraries: //p')
      [ -n "$reason" ] || reason=$(printf '%s' "$out" | tr '\n' ' ' | sed 's/^ *//; s/ *$//')
      problem "$name: the loader cannot load it (${reason:-it ended with status $rc and no message})" "$(library_fix "$reason")"
    fi
  done
}

# The architectures whose programs this machine runs.
machine_arches() {
  case $(uname -m) in
    x86_64) echo "x86_64 i386" ;;
    i?86) echo i386 ;;
    aarch64|arm64) echo "aarch64 armhf" ;;
    armv7*|armv8l|armhf) echo armhf ;;
    *) uname -m ;;
  esac
}

# Each program exists, is an ELF file of the package's architecture (INFO's,
# else one that this machine runs) and may be run; the loader is asked in
# check_loader.
check_programs() {
  if [ -f "$package/INFO" ] && [ -n "$(info_value arch)" ]; then
    arches=$(info_value arch) whose="the package's INFO names"
  else
    arches=$(machine_arches) whose="this machine runs"
    # A program that this machine runs all the same (through an emulator
    # that the NAS has): orvaneservice without a command word prints its
    # usage and calls nothing.
    ran=$(elf_arch "$package/bin/orvaneservice")
    case $ran in
      i386 | x86_64 | aarch64 | armhf)
        timeout 5 "$package/bin/orvaneservice" </dev/null >/dev/null 2>&1 && arches="$arches $ran" ;;
    esac
  fi
  for name in web/cgi-bin/orvane bin/orvaneservice; do
    file=$package/$name
    kind=$(kind_of "$file")
    if [ "$kind" = missing ]; then
      problem "$name is missing, so $(program_role "$name")" "$reinstall"
      continue
    elif [ "$kind" != file ]; then
      problem "$name is $(a_kind "$kind"), not a program, so $(program_role "$name")" "$(removal "$kind" "$file") && $reinstall"
      continue
    fi
    arch=$(elf_arch "$file")
    if [ "$arch" = none ]; then
      what="not an ELF program"
      head -c 512 "$file" | LC_ALL=C grep -q '[^[:print:][:space:]]' || what="a text file, not an ELF program"
      problem "$name is $what, so $(program_role "$name")" "$reinstall"
    elif ! printf '%s\n' $arches | grep -qx -- "$arch"; then
      problem "$name is built for $arch, not for ${arches% *} ($whose), so $(program_role "$name")" "$reinstall"
    elif [ ! -x "$file" ]; then
      problem "$name may not be run (mode $(stat -c %a -- "$file")), so $(program_role "$name")" "chmod 0755 $(shq "$file")"
    fi
  done
}
program_role() {
  case $1 in
    web/*) echo "every request gets an HTTP error from the web server" ;;
    *) echo "init/orvane.sh cannot start or stop the client" ;;
  esac
}

# The C library version that the package's INFO names, against the one the
# loader gives orvane.
check_c_library() {
  [ -f "$package/INFO" ] || return 0
  need=$(info_value min_glibc)
  [ -n "$need" ] || return 0
  libc=$(ldd "$package/web/cgi-bin/orvane" 2>/dev/null | sed -n 's/^[[:space:]]*libc\.so\.6 => \([^ ]*\) .*/\1/p')
  have=
  [ -n "$libc" ] && have=$("$libc" 2>/dev/null | sed -n '1s/.*version \([0-9][0-9.]*[0-9]\).*/\1/p')
  [ -n "$have" ] || have=$(getconf GNU_LIBC_VERSION 2>/dev/null | sed -n 's/^glibc //p')
  if [ -z "$have" ]; then
    problem "cannot tell the NAS's C library version (the package needs $need)" "# check that the NAS has glibc $need or later"
  elif version_below "$have" "$need"; then
    problem "the package needs C library $need, the NAS has $have" "# install a package built for this NAS's system"
  fi
}

# Each file named in the package's INFO is the file that it names (never the
# user's own etc/orvane.conf, whatever an INFO says), and no interrupted
# upgrade left its unpacked archive behind.
check_files() {
  for left in "$package"/.upgrade-*; do
    [ -e "$left" ] && problem "an interrupted upgrade left $left" "rm -rf $(shq "$left") # then run the upgrade again"
  done
  if [ ! -f "$package/INFO" ]; then
    problem "the package has no INFO, so check could not compare its files with what the package shipped" "$reinstall"
    return 0
  fi
  info_sums "$package/INFO" | while read -r sum name; do
    case $name in
      etc/orvane.conf|*/../*|../*) continue ;;
      # etc/ is the web group's: its files are read as the web server's
      # user, and only when they are regular files.
      etc/*)
        kind=$(kind_of "$package/$name")
        if [ "$kind" != file ] && [ "$kind" != missing ]; then
          problem "$name is $(a_kind "$kind"), not the package's file" "$(removal "$kind" "$package/$name") && $reinstall"
          continue
        fi
        [ -n "$web_user_ok" ] && probed "$(probe 5 sha256sum -- "$package/$name")" && have=${out%% *} || have= ;;
      *) have=$(sha256sum 2>/dev/null <"$package/$name" | cut -d' ' -f1) ;;
    esac
    [ "$have" = "$sum" ] || problem "$name is missing or differs from the package's INFO" "$reinstall"
  done
}

# What the web server's user does with etc/: a rewrite of the settings
# file makes a new file beside it with its group and a copy of its text.
# Exit 10: no file can be made in etc/; 11: the file cannot be read; 12:
# the new file cannot get the file's group; 13: the copy cannot be written.
rewrite_probe='
tmp=$(mktemp "$1/.orvane-check.XXXXXX") || exit 10
trap "rm -f \"\$tmp\"" EXIT
[ -n "$2" ] || exit 0
cat -- "$2" >/dev/null || exit 11
chgrp -- "$3" "$tmp" || exit 12
cat -- "$2" >"$tmp" || exit 13'

check_settings_folder() {
  etc=$package/etc
  conf=$etc/orvane.conf
  kind=$(kind_of "$etc")
  if [ "$kind" != folder ]; then
    problem "$etc is $( [ "$kind" = missing ] && echo missing || a_kind "$kind"), not a folder, so orvane has no settings" \
      "$( [ "$kind" = missing ] || echo "$(removal "$kind" "$etc") && ")$reinstall_cmd && $init_cmd start # reinstalls the package, then makes its settings"
    return
  fi
  if others_may_write "$etc"; then
    problem "$etc is $(described "$etc"), so anyone may change orvane's settings" "chmod 2775 $(shq "$etc")"
  fi
  kind=$(kind_of "$conf")
  case $kind in
    file) ;;
    missing) problem "$conf is missing" "$init_cmd start # makes it from the package's default" ;;
    *) problem "$conf is $(a_kind "$kind"), not a regular file, so orvane refuses it and the setting stays stale" \
         "$(removal "$kind" "$conf") && $init_cmd start # start makes it from the package's default" ;;
  esac
  # The settings library's lock file and temporary: regular files or none.
  for name in "$conf.lock" "$etc/.orvane.conf.tmp"; do
    side=$(kind_of "$name")
    case $side in
      file|missing) ;;
      *) problem "$name is $(a_kind "$side"), not a regular file, so orvane cannot rewrite its settings and the setting stays stale" \
           "$(removal "$side" "$name")" ;;
    esac
  done
  [ -n "$web_user_ok" ] || return 0
  target=
  [ "$kind" = file ] && target=$conf
  probed "$(probe 5 sh -c "$rewrite_probe" sh "$etc" "$target" "$(stat -c %g -- "$conf" 2>/dev/null)")"
  stale="so orvane may not rewrite its settings there and the setting stays stale"
  case $rc in
    0) check_free_space ;;
    10) why_no_file "$etc" "$etc" "$out" "$stale" "$stale" "chgrp $web_group $(shq "$etc") && chmod 2775 $(shq "$etc")" ;;
    11) problem "$conf is $(described "$conf")$(acl_words "$conf"), so the web server's user $web_user cannot read it and orvane uses no setting" \
          "$(acl_fix "$conf")chgrp $web_group $(shq "$conf") && chmod 0664 $(shq "$conf")" ;;
    12) problem "$conf is $(described "$conf"), so orvane may not rewrite it: a rewrite keeps its group $(stat -c %G -- "$conf"), which $web_user is not in" \
          "chgrp $web_group $(shq "$conf") && chmod 0664 $(shq "$conf")" ;;
    13) case $out in
          *'No space'*) space_problem ;;
          *) problem "the web server's user $web_user cannot write a copy of $conf in $etc ($(reason_of "$out")), so the setting stays stale" \
               "# free room for $web_user on the file system of $etc" ;;
        esac ;;
    *) problem "trying $etc as the web server's user $web_user did not end within 5 seconds ($out), so the setting may stay stale" \
         "# check the file system of $etc (mount point $(mount_point "$etc"))" ;;
  esac
}
# A rewrite needs room for a copy of the file, rounded up to blocks, and a
# block for the lock file and the folder.
rewrite_need_kib() {
  size=$(stat -c %s -- "$conf" 2>/dev/null || echo 0)
  echo $(((size + 4095) / 4096 * 4 + 4))
}
space_problem() {
  problem "the file system of $etc has $(free_kib "$etc") KiB free and a rewrite of its settings needs $(rewrite_need_kib), so the setting cannot be rewritten and stays stale" \
    "df -h $(shq "$etc") # then free space on that file system"
}
check_free_space() {
  free=$(free_kib "$etc")
  [ -n "$free" ] && [ "$free" -lt "$(rewrite_need_kib)" ] && space_problem
  return 0
}

# Explains why the web server's user could make no file in a folder.
# why_no_file LABEL FOLDER MESSAGE DENIED OTHERWISE FIX: LABEL names the
# folder in the line, DENIED says what a denial does, OTHERWISE what a
# read-only or full file system does, FIX mends a denial.
why_no_file() {
  case $3 in
    *'Read-only file system'*)
      point=$(mount_point "$2")
      problem "$1 lies on a read-only mount ($point), $5" "mount -o remount,rw $(shq "$point")" ;;
    *'No space'*)
      if [ "$(free_inodes "$2")" = 0 ]; then
        problem "the file system of $2 has no free inode, $5" "df -i $(shq "$2") # then remove files from that file system"
      else
        problem "the file system of $2 has $(free_kib "$2") KiB free, $5" "df -h $(shq "$2") # then free space on that file system"
      fi ;;
    *'Permission denied'*|*'not permitted'*)
      problem "$1 is $(described "$2")$(acl_words "$2"), $4" "$(acl_fix "$2")$6" ;;
    *) problem "the web server's user $web_user cannot make a file in $2 ($(reason_of "$3")), $5" "# check $2 and the file system it lies on" ;;
  esac
}
acl_words() { has_acl "$1" && echo " with an ACL"; }
acl_fix() { has_acl "$1" && echo "setfacl -b $(shq "$1") && "; }

check_web_server() {
  web_user_ok=
  if ! getent group "$web_group" >/dev/null; then
    fix="# export ORVANE_WEB_GROUP=GROUP, the web server's group"
    id "$web_user" >/dev/null 2>&1 && fix="export ORVANE_WEB_GROUP=$(id -gn "$web_user") # the group of the web server's user $web_user"
    problem "there is no group $web_group" "$fix"
  fi
  if ! id "$web_user" >/dev/null 2>&1; then
    problem "there is no user $web_user" "$(web_user_fix "# export ORVANE_WEB_USER=USER, the user that the web server runs as")"
  elif ! getent group "$web_group" >/dev/null; then
    :
  elif ! id -Gn "$web_user" | tr ' ' '\n' | grep -qx -- "$web_group"; then
    problem "the web server's user $web_user is not in group $web_group, so orvane may not use the package's files" \
      "$(web_user_fix "usermod -a -G $web_group $web_user # then restart the web server")"
  else
    web_user_ok=1
  fi
  snippet=$package/conf/lighttpd-orvane.conf
  if [ ! -f "$snippet" ]; then
    problem "the web server snippet $snippet is missing, so the web server does not serve /orvane/" "$reinstall"
  elif ! grep -qF "\"$package/web/\"" "$snippet"; then
    problem "the web server snippet $snippet serves another folder than $package/web/" "# reinstall a package built for $package"
  fi
  if [ $((0$(stat -c %a -- "$package/conf") & 022)) -ne 0 ]; then
    problem "$package/conf is $(described "$package/conf"), so others may change what the web server reads" "chmod 0755 $(shq "$package/conf")"
  fi
}

# The session store as the reviver takes it: a folder (not a link) of root
# or the web server's user, that neither its group nor others may write,
# and that the web server's user may list; each session file a regular
# file of root or the web server's user, that neither its group nor others may
# write, and that the web server's user may read.
check_session_store() {
  store=$session_store
  make="mkdir -m 0750 $(shq "$store") && chgrp $web_group $(shq "$store") # nas-session create makes it so"
  kind=$(kind_of "$store")
  case $kind in
    folder) ;;
    missing) problem "the session store $store is missing, so no session can be revived (error 5000)" "$make"; return ;;
    *) problem "the session store $store is $(a_kind "$kind"), not a folder, so no session can be revived (error 5000)" "$(removal "$kind" "$store") && $make"; return ;;
  esac
  case $(stat -c %U -- "$store") in
    root|"$web_user") ;;
    *) problem "the session store $store belongs to $(stat -c %U -- "$store"), and the web server takes a store only from root or its own user $web_user, so no session can be revived (error 5000)" \
         "chown root $(shq "$store")" ;;
  esac
  if [ $((0$(stat -c %a -- "$store") & 022)) -ne 0 ]; then
    problem "the session store $store is $(described "$store"), and a store that others may write is refused (error 5000)" "chmod 0750 $(shq "$store")"
  fi
  [ -n "$web_user_ok" ] || return 0
  probed "$(probe 5 ls -- "$store")"
  if [ "$rc" -ne 0 ]; then
    problem "the session store $store is $(described "$store")$(acl_words "$store"), so the web server cannot revive sessions (error 5000)" \
      "$(acl_fix "$store")chgrp $web_group $(shq "$store") && chmod 0750 $(shq "$store")"
    return
  fi
  in_store="find $(shq "$store") -mindepth 1 -maxdepth 1"
  if [ -z "$(find "$store" -mindepth 1 -maxdepth 1 -printf x -quit)" ]; then
    note "the session store $store holds no session file, so reading one as $web_user was not tried"
    return
  fi
  session_fault "$(find "$store" -mindepth 1 -maxdepth 1 ! -type f)" \
    "is not a regular file, so the web server refuses it" "$in_store ! -type f -exec rm -r {} +"
  session_fault "$(find "$store" -mindepth 1 -maxdepth 1 -type f ! -user root ! -user "$web_user")" \
    "belongs to neither root nor the web server's user $web_user, so the web server refuses it" \
    "$in_store -type f ! -user root ! -user $web_user -exec chown -h root {} +"
  session_fault "$(find "$store" -mindepth 1 -maxdepth 1 -type f -perm /022)" \
    "may be written by its group or others, so the web server refuses it" "$in_store -type f -perm /022 -exec chmod g-w,o-w {} +"
  probed "$(probe 10 find "$store" -mindepth 1 -maxdepth 1 -type f ! -readable)"
  session_fault "$out" "cannot be read by the web server's user $web_user" \
    "$in_store -type f -exec chgrp -h $web_group {} + -exec chmod 0640 {} +"
  first=$(find "$store" -mindepth 1 -maxdepth 1 -type f -readable -print -quit)
  if [ -n "$first" ] && [ -z "$out" ]; then
    probed "$(probe 5 head -c 1 -- "$first")"
    [ "$rc" -eq 0 ] || problem "the web server's user $web_user cannot read the session file $first ($(reason_of "$out")), so that sign-in fails (error 5000)" \
      "# check the file system of $store"
  fi
}
# session_fault PATHS WHAT FIX: one line for the session files that PATHS
# name (one a line), the first of them with its owner and mode.
session_fault() {
  [ -n "$1" ] || return 0
  path=$(printf '%s\n' "$1" | head -n 1)
  more=$(($(printf '%s\n' "$1" | wc -l) - 1))
  others=
  [ "$more" -eq 0 ] || others=" (and $more more)"
  problem "the session file $path ($(described "$path"))$others $2, so that sign-in fails with \"Your NAS sign-in has expired\" (error 5000)" "$3"
}

# The pids of the client programs of this mount namespace that run for the
# client's home ("--home HOME" in their arguments), whatever their pid file
# says.
client_processes() {
  for pid in $(client_program_pids); do
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null |
      awk -v home="$client_home" 'last == "--home" && $0 == home { found = 1 } { last = $0 } END { exit !found }' || continue
    echo "$pid"
  done
}

# The pids that hold a lock on the file that a name is now (from
# /proc/locks, by device and inode, so the file is never opened).
lock_holders() {
  [ "$(kind_of "$1")" = file ] || return 0
  dev=$(stat -c %d -- "$1") inode=$(stat -c %i -- "$1")
  major=$(((dev >> 8) & 0xfff | ((dev >> 32) & ~0xfff)))
  minor=$(((dev & 0xff) | ((dev >> 12) & ~0xff)))
  id=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
  awk -v id="$id" '$2 != "->" && $6 == id { print $5 } $2 == "->" && $7 == id { print $6 }' /proc/locks | sort -u
}

# The client answers a PING on its socket within 3 seconds, asked as the
# web server's user; exit 2 with the reason when it cannot connect.
ping_client='
use IO::Socket::UNIX;
alarm 3;
my $s = IO::Socket::UNIX->new(Peer => $ARGV[0]) or do { print "$!\n"; exit 2 };
print $s "PING\n";
exit(defined(<$s>) ? 0 : 1);'

# The log's last line in plain text, with when it was written: its own time
# when it starts with one, else the log's modification time. Read as the web
# server's user; nothing when that user cannot read it.
last_log_line() {
  [ -n "$web_user_ok" ] && [ "$(kind_of "$client_log")" = file ] || return 0
  probed "$(probe 2 tail -n 1 -- "$client_log")"
  [ "$rc" -eq 0 ] && [ -n "$out" ] || return 0
  line=$(printf '%s' "$out" | LC_ALL=C tr -d '\000-\037\177')
  case $line in
    [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z\ *)
      echo "; its log's last line, written ${line%% *}: ${line#* }" ;;
    *) echo "; its log's last line, undated (the log was last written $(date -u -d "@$(stat -c %Y -- "$client_log")" +%Y-%m-%dT%H:%M:%SZ)): $line" ;;
  esac
}

check_client() {
  restart="$init_cmd restart # start gives the home group $web_group, mode 2770"
  # The socket's path must fit the system's sun_path (108 bytes, its end
  # byte included), or the client cannot listen at all.
  length=$(printf '%s' "$client_socket" | wc -c)
  if [ "$length" -gt 107 ]; then
    fix="# give ONDREL_HOME a path of at most $((107 - 12)) bytes, to the web server and this shell alike"
    [ -n "${ONDREL_HOME:-}" ] && fix="unset ONDREL_HOME $fix"
    problem "the client's socket path $client_socket is $length bytes long, over the system's limit of 107 (108 with its end byte), so the client cannot listen and never starts" "$fix"
    return
  fi
  program_ok=1
  if [ ! -f "$client_program" ]; then
    program_ok=
    fix="# install the download client at $client_program, or export ONDREL_PROGRAM=PATH"
    [ -n "${ONDREL_PROGRAM:-}" ] && [ -f "$default_client_program" ] && [ -x "$default_client_program" ] &&
      fix="unset ONDREL_PROGRAM # the platform's $default_client_program is installed"
    problem "the download client is not installed at $client_program, so it cannot run (error 5802)" "$fix"
  elif [ ! -x "$client_program" ]; then
    program_ok=
    problem "the download client $client_program may not be run, so it cannot run (error 5802)" "chmod 0755 $(shq "$client_program")"
  elif [ "$(elf_arch "$client_program")" = none ] && [ "$(head -c 2 "$client_program")" != '#!' ]; then
    program_ok=
    problem "the download client $client_program is not a program (neither ELF nor a script), so it cannot run" \
      "# install the download client at $client_program, or export ONDREL_PROGRAM=PATH"
  fi
  home_kind=$(kind_of "$client_home")
  processes=$(client_processes)
  holders=$(lock_holders "$pid_file")
  # A client that holds no lock on the pid file that its home has now runs
  # without its home: deleted or replaced under it, so a start would run a
  # second client for the same home.
  strays=
  for pid in $processes; do
    printf '%s\n' $holders | grep -qx -- "$pid" || strays="$strays $pid"
  done
  if [ -n "$strays" ]; then
    strays=${strays# }
    problem "the download client (pid $strays) runs for $client_home but holds no lock on its pid file $pid_file (the home was deleted or replaced under it), so a start would run a second client for the same home" \
      "kill $strays && tail $(printf -- '--pid=%s ' $strays)-f /dev/null && $init_cmd start"
    return
  fi
  case $home_kind in
    folder) ;;
    missing) problem "the client's home $client_home is missing" "$init_cmd start # makes it"; return ;;
    *) problem "the client's home $client_home is $(a_kind "$home_kind"), not a folder" "$(removal "$home_kind" "$client_home") && $init_cmd start"; return ;;
  esac
  for name in "$pid_file" "$client_socket" "$client_log" "$client_home/state"; do
    kind=$(kind_of "$name")
    case $name:$kind in
      *:missing|*:file|"$client_socket":socket) ;;
      *) problem "$name is $(a_kind "$kind"), which the client refuses, so it cannot run" \
           "$(removal "$kind" "$name") && $init_cmd restart"
         return ;;
    esac
  done
  if others_may_write "$client_home"; then
    problem "the client's home $client_home is $(described "$client_home"), so anyone may control the client" "chmod 2770 $(shq "$client_home")"
  fi
  if [ -n "$web_user_ok" ]; then
    probed "$(probe 5 sh -c 'tmp=$(mktemp "$1/.orvane-check.XXXXXX") && rm -f "$tmp"' sh "$client_home")"
    if [ "$rc" -ne 0 ]; then
      why_no_file "the client's home $client_home" "$client_home" "$out" "so orvane may not reach the client (5401 Permission denied (-13))" \
        "so the client cannot save its state and an unbinding fails" "$restart"
      return
    fi
  fi
  if [ -z "$holders" ]; then
    if [ -n "$program_ok" ]; then
      problem "the download client is not running$(last_log_line)" "$init_cmd start # or open the app's page, which starts it"
    else
      problem "the download client is not running: its program is missing (above)" "$init_cmd start # once the program is there"
    fi
    return
  fi
  [ -n "$web_user_ok" ] || return 0
  if ! command -v perl >/dev/null; then
    note "there is no perl to send the client a PING, so check did not ask whether it answers"
    return 0
  fi
  probed "$(probe 5 perl -e "$ping_client" "$client_socket")"
  pid=$(printf '%s\n' $holders | head -n 1)
  case $rc in
    0) ;;
    2) case $out in
         *'ermission denied'*)
           problem "the client's socket $client_socket is $(described "$client_socket"), so orvane may not reach the client (5401 Permission denied (-13))" "$init_cmd restart" ;;
         *) problem "the download client (pid $pid) runs but its socket $client_socket takes no connection ($out)" "$init_cmd restart # its log is $client_log" ;;
       esac ;;
    *) problem "the download client (pid $pid) runs but does not answer within 3 seconds (5401 Connection timed out (-110))" \
         "$init_cmd restart # its log is $client_log" ;;
  esac
}

# The platform refuses a path setting that is set but empty or relative.
check_path_setting() {
  case $2 in
    /*) ;;
    *) problem "$1 is \"$2\", not an absolute path, so the platform refuses it" "unset $1 # or give it an absolute path" ;;
  esac
}

checks() {
  check_path_setting ONDREL_HOME "${ONDREL_HOME-/}"
  check_path_setting ONDREL_PROGRAM "${ONDREL_PROGRAM-/}"
  check_path_setting NAS_SESSION_STORE "${NAS_SESSION_STORE-/}"
  choose_web_user
  check_web_server
  check_programs
  check_loader
  check_c_library
  check_files
  check_settings_folder
  check_session_store
  check_client
}

# The check action: needs root, as it acts as the web server's user and
# reads other users' processes; exit 0 when no problem was found, 1 when
# one was.
check_install() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "orvane: check needs root: it probes as the web server's user and looks at the client's process; run it as root" >&2
    exit 2
  fi
  found=$(checks)
  [ -z "$found" ] || printf '%s\n' "$found"
  case $found in *"; fix: "*) exit 1 ;; esac
  echo "orvane: no problem found"
}
