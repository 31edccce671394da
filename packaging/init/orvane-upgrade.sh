# upgrade [--downgrade] ARCHIVE: installs a new version of the package in
# place; sourced by init/orvane.sh.

# Refuses a new_arch that is none of the installed old_arches.
refuse_other_arch() {
  [ -n "$old_arches" ] || return 0
  printf '%s\n' $old_arches | grep -qx -- "$new_arch" ||
    fail "$archive is built for $new_arch, the installed package for $(echo "$old_arches" | sed 's/ / and /')$unchanged (install the ${old_arches%% *} package)"
}

# refuse_unfit NEW: refuses, changing nothing, a package that would break
# the install: another architecture than the installed package's or one
# this machine does not run, a lower version (without --downgrade), or
# programs that the loader cannot load here.
refuse_unfit() {
  new=$1
  unchanged="; nothing was changed"
  # The installed architecture: INFO's and its programs'. Where the two
  # disagree (a broken install), a package of either mends it.
  old_arches=
  [ -f "$package/INFO" ] && old_arches=$(info_of "$package/INFO" arch)
  case $(elf_arch "$package/web/cgi-bin/orvane") in
    i386 | x86_64 | aarch64 | armhf) old_arches="$old_arches $(elf_arch "$package/web/cgi-bin/orvane")" ;;
  esac
  old_arches=$(printf '%s\n' $old_arches | grep -x -e i386 -e x86_64 -e aarch64 -e armhf | sort -u | tr '\n' ' ')
  old_arches=${old_arches% }
  new_arch=
  [ -f "$new/INFO" ] && new_arch=$(info_of "$new/INFO" arch)
  [ -z "$new_arch" ] || refuse_other_arch
  for program in web/cgi-bin/orvane bin/orvaneservice; do
    [ -f "$new/$program" ] || fail "$archive holds no $program$unchanged"
    built=$(elf_arch "$new/$program")
    case $built in
      i386 | x86_64 | aarch64 | armhf) ;;
      none) fail "$archive's $program is not an ELF program$unchanged" ;;
      *) fail "$archive's $program is not a program for i386, x86_64, aarch64 or armhf ($built)$unchanged" ;;
    esac
    [ -n "$new_arch" ] || new_arch=$built
    [ "$built" = "$new_arch" ] || fail "$archive's $program is built for $built, but its package for $new_arch$unchanged"
  done
  refuse_other_arch
  if [ -f "$new/INFO" ] && [ -f "$package/INFO" ]; then
    old_version=$(info_of "$package/INFO" version)
    new_version=$(info_of "$new/INFO" version)
    if [ -n "$old_version" ] && [ -n "$new_version" ] && version_below "$new_version" "$old_version" && [ -z "$downgrade" ]; then
      fail "$archive holds version $new_version, lower than the installed $old_version$unchanged (upgrade --downgrade ARCHIVE installs it)"
    fi
  fi
  # The loader, asked the way the web server's CGI and root's init script
  # will ask it: with this environment's library path.
  command -v ldd >/dev/null || fail "cannot ask the loader whether $archive's programs load here (no ldd)$unchanged"
  for program in web/cgi-bin/orvane bin/orvaneservice; do
    out=$(ldd "$new/$program" 2>&1)
    rc=$?
    missing=$(printf '%s\n' "$out" | sed -n 's/^[[:space:]]*\([^ ]*\) => not found$/\1/p' | tr '\n' ' ')
    versions=$(printf '%s\n' "$out" | sed -n 's/.*: \(version .* not found\).*/\1/p' | tr '\n' ' ')
    if [ -n "$missing" ]; then
      fail "$archive's $program does not load here: the loader finds no ${missing% }$unchanged"
    elif [ -n "$versions" ]; then
      fail "$archive's $program does not load here: ${versions% }$unchanged"
    elif [ "$rc" -ne 0 ]; then
      fail "$archive's $program does not load here ($(printf '%s\n' "$out" | head -n 1))$unchanged"
    fi
  done
  # This machine runs the new programs: orvaneservice without a command
  # word prints its usage and calls nothing, so running it proves that the
  # kernel takes the architecture, natively or through an emulator that the
  # NAS has (uname alone would refuse the latter).
  if ! out=$(timeout 10 "$new/bin/orvaneservice" </dev/null 2>&1 >/dev/null); then
    fail "$archive is built for $new_arch, but this machine ($(uname -m)) does not run its programs${out:+ ($(printf '%s' "$out" | head -n 1))}$unchanged"
  fi
}

upgrade() {
  downgrade=
  [ "${1:-}" = --downgrade ] && { downgrade=1; shift; }
  [ $# -eq 1 ] || usage
  archive=$(readlink -f "$1") && [ -f "$archive" ] || fail "no archive $1"
  umask 022
  # One upgrade at a time: an flock on a root-only file in the package's
  # own folder, which only root may write.
  only_root_writes "$package" || [ "$(id -u)" -ne 0 ] || fail "$package may be changed by others than root, so it is not upgraded"
  lock=$package/.upgrade.lock
  (umask 077 && : >>"$lock") || fail "cannot make $lock"
  exec 9<"$lock"
  wait_s=${ORVANE_UPGRADE_WAIT:-60}
  flock -w "$wait_s" 9 || fail "another upgrade of $package has run for over $wait_s s; nothing was changed (run this one again when it has ended)"
  # Inside the package, so every file lies on its file system and a rename
  # puts it into place.
  stage=$(mktemp -d "$package/.upgrade-XXXXXX") || fail "cannot make a folder for the upgrade in $package"
  trap 'rm -rf "$stage"' EXIT
  trap 'exit 1' INT TERM HUP
  tar -x -z -o -f "$archive" -C "$stage" || fail "cannot unpack $archive"
  found=$(find "$stage" -path '*/init/orvane.sh' -type f)
  [ -n "$found" ] && [ "$(printf '%s\n' "$found" | wc -l)" -eq 1 ] || fail "$archive is not an orvane package"
  new=${found%/init/orvane.sh}
  # Nothing is renamed into etc/, the web group's: the user's settings stay,
  # and the defaults live in conf/.
  (cd "$new" && find . \( -type f -o -type l \) | sed 's|^\./||' | grep -v -x -e INFO -e 'etc/.*' | sort) >"$stage/files"
  if [ -f "$new/INFO" ]; then
    info_sums "$new/INFO" >"$stage/sums"
    cut -c 67- "$stage/sums" | sort >"$stage/listed"
    ! grep -q -e '^/' -e '\(^\|/\)\.\.\(/\|$\)' "$stage/listed" || fail "$archive's INFO names a path outside the package"
    unlisted=$(grep -v -x 'etc/.*' "$stage/listed" | comm -23 "$stage/files" - | tr '\n' ' ')
    [ -z "$unlisted" ] || fail "$archive holds files that its INFO does not name: ${unlisted% }; nothing was changed"
    bad=$(cd "$new" && sha256sum -c "$stage/sums" 2>/dev/null | grep -v ': OK$' | tr '\n' ' ')
    [ -z "$bad" ] || fail "$archive's files do not match its INFO: ${bad% }; nothing was changed"
  else
    echo "orvane: $archive has no INFO, so its files are installed unchecked" >&2
  fi
  refuse_unfit "$new"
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
