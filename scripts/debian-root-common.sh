# Shared by old-root.sh and cross-root.sh (source it with name, root, ready
# and packages set; and, where the root holds more than its packages, with
# functions has_parts ROOT, true when ROOT holds it all, and add_parts ROOT,
# which makes it): returns from the sourcing script (exit 0) when the root
# is ready; exits 77 when it is not and the caller is not root; takes the
# root's lock (descriptor 9, held until the script ends) so that one run
# makes it while the others wait; and adds the packages and parts that a
# root made with fewer lacks, in place, then exits 0. What stays for the
# caller is making a missing root, with make_root.
# install_in ROOT: the shell line that installs the packages in ROOT.
install_in() { echo "chroot '$1' env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $(echo $packages)"; }
packages_ready() { [ -e "$ready" ] && [ "$(cat "$ready")" = "$packages" ]; }
parts_ready() { ! declare -F has_parts >/dev/null || has_parts "$root"; }
up_to_date() { packages_ready && parts_ready; }
up_to_date && exit 0
if [ "$(id -u)" -ne 0 ]; then
  if [ -e "$ready" ]; then
    echo "$name: $root lacks some of its packages or parts, and adding them needs root" >&2
  else
    echo "$name: $root is missing, and making it needs root" >&2
  fi
  exit 77
fi
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
up_to_date && exit 0
if [ -e "$ready" ]; then
  if ! packages_ready; then
    echo "$name: adding the packages that $root lacks (once)" >&2
    unshare -m sh -ec "mount -t proc proc '$root/proc'
      chroot '$root' apt-get update -q
      $(install_in "$root")
      chroot '$root' apt-get clean" >"$root.log" 2>&1 || { tail -20 "$root.log" >&2; exit 1; }
    rm -f "$root.log"
    echo "$packages" >"$ready.new"
    mv "$ready.new" "$ready"
  fi
  parts_ready || add_parts "$root"
  exit 0
fi

# make_root ARCH WHAT STEPS: Debian 11 of ARCH made afresh at $new (WHAT,
# what it is and how long it takes, is said first), then STEPS (shell
# lines, which install the packages) with /proc mounted in a private mount
# namespace, so that nothing stays mounted; then the package cache
# cleaned, the mount points that scripts/in-old-root.sh binds (made now,
# so that an ordinary user, who may not write the root, can enter it), the
# parts that add_parts makes (where the caller has it), the ready file, and
# the new root put in place.
new=$root.new
make_root() {
  local arch=$1 what=$2 steps=$3
  if ! command -v debootstrap >/dev/null; then
    echo "$name: debootstrap is missing (scripts/install-deps.sh installs it)" >&2
    exit 77
  fi
  echo "$name: making $root ($what, once)" >&2
  rm -rf "$new"
  debootstrap --variant=minbase --arch="$arch" bullseye "$new" http://deb.debian.org/debian >"$new.log" 2>&1 ||
    { tail -20 "$new.log" >&2; exit 1; }
  unshare -m sh -ec "mount -t proc proc '$new/proc'
    $steps
    chroot '$new' apt-get clean" >>"$new.log" 2>&1 || { tail -20 "$new.log" >&2; exit 1; }
  rm -f "$new.log"
  local d
  for d in /usr/src/googletest /usr/share/cmake-[0-9]*; do mkdir -p "$new$d"; done
  ! declare -F add_parts >/dev/null || add_parts "$new"
  echo "$packages" >"$new/.orvane-ready"
  rm -rf "$root"
  mv "$new" "$root"
}
