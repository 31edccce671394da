# check: looks over the whole install and changes nothing; sourced by
# init/orvane.sh.

# check: one line per problem, each with its fix.
problem() { echo "orvane: $1; fix: $2"; }

# stat's owner, group and octal mode of a path.
owner_of() { stat -c %U "$1"; }
group_of() { stat -c %G "$1"; }
mode_of() { stat -c %a "$1"; }
# has_bits PATH OCTAL: every bit of OCTAL is set in the mode of PATH.
has_bits() { [ $((0$(mode_of "$1") & $2)) -eq $(($2)) ]; }
# lacks_bits PATH OCTAL: no bit of OCTAL is set.
lacks_bits() { [ $((0$(mode_of "$1") & $2)) -eq 0 ]; }
described() { stat -c '%U:%G %a' "$1"; }
# The fix for a library that the loader cannot find or load.
library_fix() {
  platform_libraries="libnas_cgi.so.1 libnas_conffile.so.1 libondrel.so.1"
  [ -f "$package/INFO" ] && platform_libraries=$(info_value platform_libraries)
  for library in $platform_libraries; do
    case $1 in
      *"$library"*)
        echo "the NAS platform provides it: repair the platform, and give the web server and this shell its library path (LD_LIBRARY_PATH)"
        return ;;
    esac
  done
  case $1 in
    *libjson-c*) echo "reinstall the package (init/orvane.sh upgrade ARCHIVE), whose lib/ holds json-c, or install json-c's libjson-c.so.5 on the NAS" ;;
    *) echo "install it on the NAS, or install a package built for this NAS's system" ;;
  esac
}

check_loader() {
  command -v ldd >/dev/null || { problem "cannot ask the loader about the package's programs (no ldd)" "install ldd, or check by hand that web/cgi-bin/orvane runs"; return; }
  find "$package" -type f ! -path "$package/etc/*" ! -path "$package/.upgrade-*" | sort | while IFS= read -r file; do
    is_elf "$file" || continue
    name=${file#"$package"/}
    out=$(ldd "$file" 2>&1)
    rc=$?
    missing=$(printf '%s\n' "$out" | sed -n 's/^[[:space:]]*\([^ ]*\) => not found$/\1/p' | tr '\n' ' ')
    versions=$(printf '%s\n' "$out" | sed -n "s/.*: \(version .* not found\).*/\1/p" | tr '\n' ' ')
    if [ -n "$missing" ]; then
      problem "$name: the loader finds no ${missing% }" "$(library_fix "$missing")"
    elif [ -n "$versions" ]; then
      problem "$name: the NAS's libraries are too old (${versions% })" "install a package built for this NAS's system"
    elif [ "$rc" -ne 0 ]; then
      reason=$(printf '%s\n' "$out" | sed -n '1s/.*error while loading shared libraries: //p')
      problem "$name: the loader cannot load it (${reason:-$out})" "$(library_fix "$reason")"
    fi
  done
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
    problem "cannot tell the NAS's C library version (the package needs $need)" "check that the NAS has glibc $need or later"
  elif version_below "$have" "$need"; then
    problem "the package needs C library $need, the NAS has $have" "install a package built for this NAS's system"
  fi
}

# Each file named in the package's INFO is the file that it names, and no
# interrupted upgrade left its unpacked archive behind.
check_files() {
  for left in "$package"/.upgrade-*; do
    [ -e "$left" ] && problem "an interrupted upgrade left $left" "rm -rf $left, and run the upgrade again"
  done
  [ -f "$package/INFO" ] || return 0
  info_sums "$package/INFO" | while read -r sum name; do
    [ "$(sha256sum 2>/dev/null <"$package/$name" | cut -d' ' -f1)" = "$sum" ] ||
      problem "$name is missing or differs from the package's INFO" "reinstall the package (init/orvane.sh upgrade ARCHIVE)"
  done
}

check_settings_folder() {
  etc=$package/etc
  conf=$etc/orvane.conf
  setup="run $self start (it sets etc/ to group $web_group, mode 2775), or chgrp $web_group $etc && chmod 2775 $etc"
  if [ ! -d "$etc" ] || [ -L "$etc" ]; then
    problem "$etc is not a folder" "reinstall the package"
    return
  fi
  if [ "$(group_of "$etc")" != "$web_group" ] || ! has_bits "$etc" 070 || ! lacks_bits "$etc" 002; then
    problem "$etc is $(described "$etc"), so orvane may not rewrite its settings there and the setting stays stale" "$setup"
  fi
  if [ "$(owner_of "$etc")" != "$(owner_of "$package")" ]; then
    problem "$etc belongs to $(owner_of "$etc"), not to the package's owner $(owner_of "$package")" "chown $(owner_of "$package") $etc"
  fi
  if [ -L "$conf" ] || { [ -e "$conf" ] && [ ! -f "$conf" ]; }; then
    problem "$conf is not a regular file, so orvane refuses it" "rm $conf, then run $self start to make it from the default"
  elif [ ! -e "$conf" ]; then
    problem "$conf is missing" "run $self start (it makes it from etc/orvane.conf.default)"
  else
    if [ "$(group_of "$conf")" != "$web_group" ] || ! has_bits "$conf" 060 || ! lacks_bits "$conf" 002; then
      problem "$conf is $(described "$conf"), so orvane may not rewrite it" "chgrp $web_group $conf && chmod 0664 $conf"
    fi
    case $(owner_of "$conf") in
      "$(owner_of "$package")"|"$web_user") ;;
      *) problem "$conf belongs to $(owner_of "$conf"), neither the package's owner nor $web_user" "chown $(owner_of "$package") $conf" ;;
    esac
  fi
  # A rewrite needs room for a second copy of the file and two new names.
  free_kib=$(df -Pk "$etc" 2>/dev/null | awk 'NR == 2 { print $4 }')
  if [ -n "$free_kib" ] && [ "$free_kib" -lt 64 ]; then
    problem "the file system of $etc has $free_kib KiB free, so the setting cannot be rewritten and stays stale" "free space on that file system"
  fi
  free_inodes=$(df -Pi "$etc" 2>/dev/null | awk 'NR == 2 && $2 > 0 { print $4 }')
  if [ -n "$free_inodes" ] && [ "$free_inodes" -lt 2 ]; then
    problem "the file system of $etc has no free inode, so the setting cannot be rewritten and stays stale" "remove files from that file system"
  fi
}

check_web_server() {
  if ! getent group "$web_group" >/dev/null; then
    problem "there is no group $web_group" "set ORVANE_WEB_GROUP to the web server's group"
  fi
  if ! id "$web_user" >/dev/null 2>&1; then
    problem "there is no user $web_user" "set ORVANE_WEB_USER to the user that the web server runs as"
  elif ! id -Gn "$web_user" | tr ' ' '\n' | grep -qx -- "$web_group"; then
    problem "the web server's user $web_user is not in group $web_group, so orvane may not use the package's files" \
      "usermod -a -G $web_group $web_user and restart the web server, or set ORVANE_WEB_GROUP to that user's group"
  fi
  snippet=$package/conf/lighttpd-orvane.conf
  if [ ! -f "$snippet" ]; then
    problem "the web server snippet $snippet is missing, so the web server does not serve /orvane/" "reinstall the package (init/orvane.sh upgrade ARCHIVE)"
  elif ! grep -qF "\"$package/web/\"" "$snippet"; then
    problem "the web server snippet $snippet serves another folder than $package/web/" "reinstall a package built for $package"
  fi
  if ! lacks_bits "$package/conf" 022; then
    problem "$package/conf is $(described "$package/conf"), so others may change what the web server reads" "chmod 0755 $package/conf"
  fi
}

check_session_store() {
  fix="mkdir -m 0750 $session_store && chgrp $web_group $session_store (nas-session create makes it so)"
  if [ -L "$session_store" ] || { [ -e "$session_store" ] && [ ! -d "$session_store" ]; }; then
    problem "the session store $session_store is not a folder, so no session can be revived (error 5000)" "rm $session_store, then $fix"
  elif [ ! -d "$session_store" ]; then
    problem "the session store $session_store is missing, so no session can be revived (error 5000)" "$fix"
  elif [ "$(group_of "$session_store")" != "$web_group" ] || ! has_bits "$session_store" 050; then
    problem "the session store $session_store is $(described "$session_store"), so the web server cannot revive sessions (error 5000)" \
      "chgrp -R $web_group $session_store && chmod 0750 $session_store"
  elif ! lacks_bits "$session_store" 022; then
    problem "the session store $session_store is $(described "$session_store"), and a store that others may write is refused (error 5000)" \
      "chmod 0750 $session_store"
  fi
}

check_client() {
  setup="run $self restart (start sets the home to group $web_group, mode 2770)"
  if [ ! -e "$client_home" ]; then
    problem "the client's home $client_home is missing" "run $self start"
  elif [ ! -d "$client_home" ] || [ -L "$client_home" ]; then
    problem "the client's home $client_home is not a folder" "rm $client_home, then run $self start"
  elif [ "$(group_of "$client_home")" != "$web_group" ] || ! has_bits "$client_home" 070 || ! lacks_bits "$client_home" 002; then
    problem "the client's home $client_home is $(described "$client_home"), so orvane may not reach the client (5401 Permission denied (-13))" "$setup"
  elif [ -S "$client_socket" ] && { [ "$(group_of "$client_socket")" != "$web_group" ] || ! has_bits "$client_socket" 060; }; then
    problem "the client's socket $client_socket is $(described "$client_socket"), so orvane may not reach the client (5401 Permission denied (-13))" "run $self restart"
  fi
  if [ ! -f "$client_program" ]; then
    problem "the download client is not installed at $client_program (error 5802)" "install it, or set ONDREL_PROGRAM to where it is"
  elif [ ! -x "$client_program" ]; then
    problem "the download client $client_program may not be run (error 5802)" "chmod 0755 $client_program"
  fi
  if ! running; then
    last=
    [ -s "$client_log" ] && last="; its log's last line: $(tail -n 1 "$client_log")"
    problem "the download client is not running$last" "run $self start, or open the app's page, which starts it"
  elif command -v perl >/dev/null && ! answers; then
    problem "the download client (pid $(cat "$pid_file")) runs but does not answer within 3 seconds (5401 Connection timed out (-110))" \
      "run $self restart; its log is $client_log"
  fi
}

# The client answers a PING on its socket within 3 seconds.
answers() {
  perl -MIO::Socket::UNIX -e '
    alarm 3;
    my $s = IO::Socket::UNIX->new(Peer => $ARGV[0]) or exit 1;
    print $s "PING\n";
    exit(defined(<$s>) ? 0 : 1);' "$client_socket" 2>/dev/null
}

# The platform refuses a path setting that is set but empty or relative.
check_path_setting() {
  case $2 in
    /*) ;;
    *) problem "$1 is \"$2\", not an absolute path, so the platform refuses it" "unset $1, or give it an absolute path" ;;
  esac
}

checks() {
  check_path_setting ONDREL_HOME "${ONDREL_HOME-/}"
  check_path_setting ONDREL_PROGRAM "${ONDREL_PROGRAM-/}"
  check_path_setting NAS_SESSION_STORE "${NAS_SESSION_STORE-/}"
  check_loader
  check_c_library
  check_files
  check_settings_folder
  check_web_server
  check_session_store
  check_client
}
