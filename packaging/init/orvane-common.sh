# Helpers that the init script's actions share; sourced by init/orvane.sh.

fail() { echo "orvane: $*" >&2; exit 1; }

# version_below A B: dotted version A is lower than B.
version_below() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, "."); m = split(b, y, ".")
    for (i = 1; i <= (n > m ? n : m); i++) {
      if (x[i] + 0 < y[i] + 0) exit 0
      if (x[i] + 0 > y[i] + 0) exit 1
    }
    exit 1 }'
}

# The value of a "key = value" line of the package's INFO.
info_value() { info_of "$package/INFO" "$1"; }

# info_of INFO KEY: the value of KEY in an INFO file.
info_of() { sed -n "s/^$2[[:space:]]*=[[:space:]]*//p" "$1" | head -n 1; }

is_elf() { [ "$(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' \n')" = '177ELF' ]; }

# elf_arch FILE: the package architecture that an ELF program is built for
# (i386, x86_64, aarch64, armhf), from its class and e_machine; "none" for
# anything but an ELF file, "another (...)" for another machine.
elf_arch() {
  set -- $(od -An -tu1 -N20 -- "$1" 2>/dev/null)
  [ $# -eq 20 ] && [ "$1 $2 $3 $4" = "127 69 76 70" ] || { echo none; return; }
  case "$5 $((${19} + 256 * ${20}))" in
    "1 3") echo i386 ;;
    "2 62") echo x86_64 ;;
    "2 183") echo aarch64 ;;
    "1 40") echo armhf ;;
    *) echo "another (ELF class $5, machine $((${19} + 256 * ${20})))" ;;
  esac
}

# info_sums INFO: its SHA-256 lines as sha256sum -c reads them.
info_sums() { sed -n 's/^sha256 \(.*\) = \([0-9a-f]\{64\}\)$/\2  \1/p' "$1"; }


# as_web_user COMMAND [ARG...]: runs COMMAND as the web server's user, with
# that user's own groups and no capability. What root must do in a folder
# that the web group may write (etc/, the client's home), it does through
# this, so a link or a FIFO planted there acts on that user's rights only.
# Run by the package's owner who is not root (a local run by an ordinary
# user, who is then the web server's user too), it runs COMMAND as it stands.
as_web_user() {
  [ "$(id -u)" -eq 0 ] || { "$@"; return; }
  setpriv --reuid="$web_user" --regid="$(id -g "$web_user")" --init-groups -- "$@"
}

# ---------------------------------------------------------------------------
# Root and the web group's folders: the helpers of start, stop, restart,
# status, upgrade and uninstall. Root never opens, reads, copies, chmods or
# follows a name in etc/ or in the client's home; it looks at a name there
# with lstat only, knows the client by /proc, and what it must do there it
# does as the web server's user.

# need_owner ACTION [STATUS]: the action changes the install, so it needs
# root, or the package's owner (a local run by an ordinary user); anyone
# else is told so and the script exits with STATUS (2).
need_owner() {
  [ "$(id -u)" -eq 0 ] || [ "$(stat -c %u -- "$package")" = "$(id -u)" ] && return 0
  echo "orvane: $1 needs root (run it as root: the package $package is $(stat -c %U -- "$package")'s)" >&2
  exit "${2:-2}"
}

# kind_of PATH: what PATH is, from lstat alone (never opened, never
# followed): missing, link, file, folder, fifo, socket, device or other.
kind_of() {
  if [ -L "$1" ]; then echo link
  elif [ ! -e "$1" ]; then echo missing
  elif [ -f "$1" ]; then echo file
  elif [ -d "$1" ]; then echo folder
  elif [ -p "$1" ]; then echo fifo
  elif [ -S "$1" ]; then echo socket
  elif [ -b "$1" ] || [ -c "$1" ]; then echo device
  else echo other
  fi
}

kind_name() {
  case $1 in
    link) echo "a symbolic link" ;; file) echo "a regular file" ;; folder) echo "a folder" ;;
    fifo) echo "a FIFO" ;; socket) echo "a socket" ;; device) echo "a device" ;; *) echo "$1" ;;
  esac
}

# refuse_kinds WANT PATH...: each PATH is missing or of kind WANT (file,
# folder or socket), and a file has one name only; otherwise says which is
# not and what to do, and fails. Nothing is opened.
refuse_kinds() {
  want=$1 refused=0
  shift
  for path; do
    kind=$(kind_of "$path")
    if [ "$kind" = file ] && [ "$want" = file ] && [ "$(stat -c %h -- "$path")" -gt 1 ]; then
      echo "orvane: $path has $(stat -c %h -- "$path") names (a hard link), so it is refused, never read; fix: rm $path" >&2
      refused=1
    elif [ "$kind" != missing ] && [ "$kind" != "$want" ]; then
      remove="rm $path"
      [ "$kind" = folder ] && remove="rm -r $path"
      echo "orvane: $path is $(kind_name "$kind"), not $(kind_name "$want"), so it is refused, never read; fix: $remove" >&2
      refused=1
    fi
  done
  return "$refused"
}

# real_folder PATH: PATH is a folder itself, not a link to one (root changes
# its group and mode).
real_folder() { [ "$(kind_of "$1")" = folder ]; }

# only_root_writes FOLDER: no one but root may make or replace a name in
# FOLDER, so root may act there itself.
only_root_writes() {
  set -- $(stat -c '%u %g %a' -- "$1") || return 1
  [ "$1" -eq 0 ] && [ $((0$3 & 002)) -eq 0 ] && { [ $((0$3 & 020)) -eq 0 ] || [ "$2" -eq 0 ]; }
}

# The names in the client's home that the client's start opens as root
# (orvaneservice start, and the client it starts), and of which kind each
# must be; its stop opens the pid file only.
home_files() { echo "$pid_file $client_home/ondrel.lock $client_log $client_home/state"; }
sound_home() {
  # shellcheck disable=SC2046
  refuse_kinds file $(home_files) && refuse_kinds socket "$client_socket"
}

# pid_file_key: the pid file as /proc/locks names it (MAJOR:MINOR:INODE,
# the device in hex), from lstat; nothing when it is not a regular file.
pid_file_key() {
  [ "$(kind_of "$pid_file")" = file ] || return 0
  set -- $(stat -c '%d %i' -- "$pid_file") || return 0
  printf '%02x:%02x:%s\n' $((($1 >> 8 & 0xfff) | ($1 >> 32 & ~0xfff))) $((($1 & 0xff) | ($1 >> 12 & ~0xff))) "$2"
}

# clients: one line "PID STARTED LOCK" for each client of this home. A
# client is a process of this mount namespace whose program is the client
# program and whose arguments are "--home HOME", and that holds a lock
# (/proc/locks): LOCK is "pidfile" when that lock is on the pid file, and
# "other" when on another file (the pid file was replaced, or the home was
# deleted under it). A pid with its start time names one process (a pid
# alone may be reused). Nothing in the home is opened: a FIFO or a link
# planted there changes nothing.
clients() {
  key=$(pid_file_key)
  want_args=$(printf -- '--home\n%s' "$client_home")
  for pid in $(client_program_pids); do
    [ "$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | tail -n 2)" = "$want_args" ] || continue
    locks=$(awk -v pid="$pid" '$2 != "->" && $5 == pid { print $6 }' /proc/locks)
    [ -n "$locks" ] || continue
    started=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f20)
    [ -n "$started" ] || continue
    if [ -n "$key" ] && printf '%s\n' "$locks" | grep -qx -- "$key"; then
      echo "$pid $started pidfile"
    else
      echo "$pid $started other"
    fi
  done
}

# client_program_pids: the pids of this mount namespace's processes that run
# the client program, natively (/proc's exe is the program) or through an
# emulator that the kernel hands foreign programs to (binfmt_misc: exe is
# the emulator, and the program's path is the command line's second word).
# /proc changes under find, so it must not count folders by their link
# counts (-noleaf).
client_program_pids() {
  program=$(readlink -f -- "$client_program" 2>/dev/null) || program=$client_program
  pattern=$(printf '%s' "$program" | sed 's/[][*?\\]/\\&/g')
  ns=$(readlink /proc/self/ns/mnt)
  find /proc -noleaf -mindepth 2 -maxdepth 2 -name exe \( -lname "$pattern" -o -lname "$pattern (deleted)" -o -lname '*/qemu-*' \) 2>/dev/null |
    while IFS= read -r exe; do
      dir=${exe%/exe}
      [ "$(readlink "$dir/ns/mnt" 2>/dev/null)" = "$ns" ] || continue
      case $(readlink "$exe" 2>/dev/null) in
        "$program" | "$program (deleted)") ;;
        *)
          run=$(tr '\0' '\n' <"$dir/cmdline" 2>/dev/null | sed -n 2p)
          [ -n "$run" ] && [ "$(readlink -f -- "$run" 2>/dev/null)" = "$program" ] || continue ;;
      esac
      echo "${dir#/proc/}"
    done
}

# The client runs while some process is a client of this home (above).
running() { [ -n "$(clients)" ]; }

# The running clients' "PID STARTED", one a line.
client_id() { clients | cut -d' ' -f1,2; }

# stray_client_note PID: why stop cannot end the client PID, and the fix.
stray_client_note() {
  echo "orvane: the download client (pid $1) holds no lock on $pid_file (the file was replaced, or the home was deleted under it); fix: '$self' restart" >&2
}

# log_size: the client's log's size in bytes, 0 when it is missing or not
# a regular file (lstat only).
log_size() {
  [ "$(kind_of "$client_log")" = file ] || { echo 0; return; }
  stat -c %s -- "$client_log"
}

# log_since SIZE: what the client appended to its log after it was SIZE
# bytes long (the whole log's last lines when it was trimmed meanwhile),
# read by the web server's user with a no-follow, non-blocking open, at
# most 64 KiB, control characters removed; its last 10 lines.
log_since() {
  now=$(log_size)
  from=$1
  [ "$now" -ge "$from" ] || from=0
  [ "$now" -gt "$from" ] || return 0
  skip=$((now - from > 65536 ? now - 65536 : from))
  as_web_user dd if="$client_log" iflag=nofollow,nonblock,skip_bytes skip="$skip" bs=65536 count=1 2>/dev/null |
    tr -d '\000-\010\013-\037\177' | tail -n 10
}

# socket_too_long: the client's socket path does not fit a Unix socket's
# address (108 bytes with its closing NUL); says so.
socket_too_long() {
  length=$(printf '%s' "$client_socket" | wc -c)
  [ "$length" -gt 107 ] || return 1
  echo "orvane: the client's socket path $client_socket is $length bytes, over the system's limit of 107 (108 with its closing NUL), so the client cannot listen there; fix: set ONDREL_HOME to a shorter path" >&2
}
