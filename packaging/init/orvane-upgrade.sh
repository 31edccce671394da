# upgrade ARCHIVE: installs a new version of the package in place; sourced
# by init/orvane.sh.

upgrade() {
  [ $# -eq 1 ] || usage
  archive=$(readlink -f "$1") && [ -f "$archive" ] || fail "no archive $1"
  umask 022
  # Inside the package, so every file lies on its file system and a rename
  # puts it into place.
  stage=$(mktemp -d "$package/.upgrade-XXXXXX") || fail "cannot make a folder for the upgrade in $package"
  trap 'rm -rf "$stage"' EXIT
  trap 'exit 1' INT TERM HUP
  tar -x -z -o -f "$archive" -C "$stage" || fail "cannot unpack $archive"
  found=$(find "$stage" -path '*/init/orvane.sh' -type f)
  [ -n "$found" ] && [ "$(printf '%s\n' "$found" | wc -l)" -eq 1 ] || fail "$archive is not an orvane package"
  new=${found%/init/orvane.sh}
  (cd "$new" && find . \( -type f -o -type l \) | sed 's|^\./||' | grep -v -x -e INFO -e etc/orvane.conf | sort) >"$stage/files"
  if [ -f "$new/INFO" ]; then
    info_sums "$new/INFO" >"$stage/sums"
    cut -c 67- "$stage/sums" | sort >"$stage/listed"
    ! grep -q -e '^/' -e '\(^\|/\)\.\.\(/\|$\)' "$stage/listed" || fail "$archive's INFO names a path outside the package"
    unlisted=$(comm -23 "$stage/files" "$stage/listed" | tr '\n' ' ')
    [ -z "$unlisted" ] || fail "$archive holds files that its INFO does not name: ${unlisted% }; nothing was changed"
    bad=$(cd "$new" && sha256sum -c "$stage/sums" 2>/dev/null | grep -v ': OK$' | tr '\n' ' ')
    [ -z "$bad" ] || fail "$archive's files do not match its INFO: ${bad% }; nothing was changed"
  else
    echo "orvane: $archive has no INFO, so its files are installed unchecked" >&2
  fi
  # A rename works within one file system only (mv would copy instead).
  device=$(stat -c %d "$stage")
  while IFS= read -r name; do
    folder=$(dirname "$package/$name")
    [ ! -d "$folder" ] || [ "$(stat -c %d "$folder")" = "$device" ] ||
      fail "$folder is on another file system than $package, so its files cannot be renamed into place; nothing was changed"
  done <"$stage/files"
  # Libraries before the programs that link them, INFO last; each file is
  # renamed over the old one, so a request sees the old file or the new one.
  { grep '^lib/' "$stage/files"; grep -v '^lib/' "$stage/files"; [ -f "$new/INFO" ] && echo INFO; } |
    while IFS= read -r name; do
      folder=$(dirname "$package/$name")
      [ -d "$folder" ] || mkdir -p "$folder" || exit 1
      [ ! -d "$package/$name" ] || [ -L "$package/$name" ] || { echo "orvane: $package/$name is a folder" >&2; exit 1; }
      mv -f "$new/$name" "$package/$name" || exit 1
    done || fail "the upgrade stopped part way; run it again"
  echo "orvane: upgraded $package from $archive"
}

