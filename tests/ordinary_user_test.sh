#!/usr/bin/env bash
# The suites that start a web server and the client, run by an ordinary
# user from a checkout in a private home: a new user with a home of mode
# 0700 copies the checkout there, builds with PRESET only what those suites
# need, and runs them with CTest in its copy.
#   ordinary_user_test.sh SOURCE_DIR PRESET BUILD OLD_ROOT
# BUILD is the preset's build folder, relative to the checkout; OLD_ROOT the
# Debian 11 root that this build compiles in (empty: the host's compiler).
# Needs root (to make the user); exits 77 with the reason otherwise.
set -euo pipefail
src=$1 preset=$2 build=$3 old_root=$4
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make an ordinary user"
command -v useradd >/dev/null && command -v userdel >/dev/null || skip "no useradd or userdel"
git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 || skip "$src is not a git checkout"

user=orvt$$
home=/home/$user
useradd --create-home --home-dir "$home" --shell /bin/sh --user-group "$user"
trap 'userdel --force --remove "$user" 2>/dev/null; rm -rf -- "$home"' EXIT
chmod 0700 "$home"
as_user() { setpriv --reuid="$user" --regid="$user" --init-groups env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

# The checkout as it is, changes not yet committed included, no build; and
# the browser tests' npm packages that install-deps.sh put in it, so that
# nothing is downloaded.
copy=$home/orvane
as_user mkdir "$copy"
{
  git -C "$src" ls-files -z --cached --others --exclude-standard
  [ ! -d "$src/tests/ui/node_modules" ] || printf '%s\0' tests/ui/node_modules
} | (cd "$src" && tar --null --ignore-failed-read -cf - -T -) | as_user tar -C "$copy" -xf -

# The programs and libraries that the page's and the web servers' suites
# install, and the tests.
targets=(http_e2e_test web_servers_test orvane orvaneservice orvaneadmin nas_cgi nas_conffile ondrel ondreld ondrelctl nas-session)
cd "$copy"
as_user cmake --preset "$preset" ${old_root:+"-DORVANE_OLD_ROOT=$old_root"} >"$home/configure.log" 2>&1 ||
  { cat "$home/configure.log"; exit 1; }
as_user cmake --build "$build" -j"$(($(nproc) < 4 ? $(nproc) : 4))" --target "${targets[@]}" >"$home/build.log" 2>&1 ||
  { tail -50 "$home/build.log"; exit 1; }
as_user ctest --test-dir "$build" --output-on-failure -j2 -R '^(Served|Page)\.|^Each/(ServedBy|BodyBoundBy)\.'
