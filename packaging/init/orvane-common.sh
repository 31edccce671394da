# Helpers that the init script's actions share; sourced by init/orvane.sh.

fail() { echo "orvane: $*" >&2; exit 1; }

# The client runs while some process holds the lock on its pid file.
running() { [ -f "$pid_file" ] && ! flock -n -s "$pid_file" true 2>/dev/null; }

# The running client's pid and start time, which together name one process
# (a pid alone may be reused); nothing when no client runs.
client_id() {
  running || return 0
  pid=$(cat "$pid_file" 2>/dev/null) || return 0
  started=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f20)
  echo "$pid $started"
}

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
info_value() { sed -n "s/^$1[[:space:]]*=[[:space:]]*//p" "$package/INFO" | head -n 1; }

is_elf() { [ "$(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' \n')" = '177ELF' ]; }

# info_sums INFO: its SHA-256 lines as sha256sum -c reads them.
info_sums() { sed -n 's/^sha256 \(.*\) = \([0-9a-f]\{64\}\)$/\2  \1/p' "$1"; }


# as_web_user COMMAND [ARG...]: runs COMMAND as the web server's user, with
# that user's own groups and no capability. What root must do in a folder
# that the web group may write (etc/, the client's home), it does through
# this, so a link or a FIFO planted there acts on that user's rights only.
as_web_user() {
  setpriv --reuid="$web_user" --regid="$(id -g "$web_user")" --init-groups -- "$@"
}
