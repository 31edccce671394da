#!/usr/bin/env bash
# emulated.sh ARCH[,ARCH] ROOT COMMAND [ARG...]: runs COMMAND where every
# process runs ARCH's programs (aarch64 or armhf, or both) directly, under
# qemu-user: the web server, shell scripts and programs started with a
# cleared environment included. ROOT is the Debian 11 amd64 root
# (scripts/cross-root.sh); its runtime/ARCH, the prefix of Debian 11's C
# library and C++ runtime for ARCH, with its own loader cache, is qemu's.
#
# COMMAND runs as root in a user, mount and pid namespace of its own, with
# the whole uid and gid range mapped to the same ids, so that tests that
# need root (mounts, chroot, dropping to www-data) still run. In it: a
# private binfmt_misc (Linux 6.7 and later) with qemu registered with the
# fix-binary flag, so that the interpreter is found in a chroot too; and
# /etc under a private overlay that adds /etc/qemu-binfmt/CPU, the prefix
# qemu takes when QEMU_LD_PREFIX is unset; and Debian 11's ldd, which knows
# each ARCH's loader, as ldd on such a machine does. Nothing of this is seen outside.
# Exits 77 and says why when it cannot be done here (not root, a kernel
# without a private binfmt_misc, no qemu); else COMMAND's status.
set -euo pipefail
arches=$1 root=$2
shift 2
skip() { echo "emulated: $*" >&2; exit 77; }
# Per ARCH, in the order given: qemu's CPU name and the loader.
cpus=() loaders=()
for arch in ${arches//,/ }; do
  case $arch in
    aarch64) cpus+=(aarch64) loaders+=(/lib/ld-linux-aarch64.so.1) ;;
    armhf) cpus+=(arm) loaders+=(/lib/ld-linux-armhf.so.3) ;;
    *) echo "emulated: no emulation for $arch (aarch64 or armhf)" >&2; exit 2 ;;
  esac
done
read -ra arches <<<"${arches//,/ }"
# Debian's own registration line for a CPU (flags O, P and F).
rule() { echo "/usr/lib/binfmt.d/qemu-$1.conf"; }

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs root (the emulated suite maps every uid into a user namespace)"
  for i in "${!arches[@]}"; do
    cpu=${cpus[i]} runtime=$root/runtime/${arches[i]}
    [ -r "$(rule "$cpu")" ] && [ -x "/usr/bin/qemu-$cpu-static" ] ||
      skip "qemu-user-static is missing (scripts/install-deps.sh installs it)"
    [ -d "$runtime/lib" ] || skip "the runtime prefix $runtime is missing (scripts/cross-root.sh makes it)"
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkfifo "$work/in-namespace" "$work/mapped"
  # The namespace's first process says when it is there; then its ids are
  # mapped, and only then does it go on (its next exec gains root's
  # capabilities in the namespace).
  unshare --user --mount --pid --fork --kill-child -- \
    bash -c 'echo >"$1/in-namespace"; read -r _ <"$1/mapped"; shift; exec "$@"' \
    emulated "$work" "$0" "$(IFS=,; echo "${arches[*]}")" "$root" --inside "$work" "$@" &
  namespace=$!
  read -r _ <"$work/in-namespace"
  echo "0 0 4294967295" >"/proc/$namespace/uid_map"
  echo "0 0 4294967295" >"/proc/$namespace/gid_map"
  echo >"$work/mapped"
  status=0
  wait "$namespace" || status=$?
  exit "$status"
fi
work=$2
shift 2

# In the namespace, as its root: this pid namespace's /proc, then
# binfmt_misc, which is private to the user namespace on Linux 6.7+.
mount -t proc proc /proc
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null ||
  skip "this kernel has no private binfmt_misc ($(uname -r); Linux 6.7 or later has it)"
for cpu in "${cpus[@]}"; do
  sed 's/#.*//' "$(rule "$cpu")" | grep . >/proc/sys/fs/binfmt_misc/register
done
# /etc/qemu-binfmt/CPU names the prefix for a process whose environment was
# cleared; the overlay's upper layer is a tmpfs, so nothing reaches /etc.
etc=$work/etc
mkdir "$etc"
mount -t tmpfs -o mode=0755 tmpfs "$etc"
mkdir -p "$etc/upper/qemu-binfmt" "$etc/work"
for i in "${!arches[@]}"; do
  ln -s "$root/runtime/${arches[i]}" "$etc/upper/qemu-binfmt/${cpus[i]}"
done
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$etc/upper,workdir=$etc/work" /etc
# ldd asks the loaders that it lists; each ARCH's, from its prefix, runs
# under qemu. (Debian 12's ldd asks each loader for --version, which Debian 11's
# do not know.)
rtlds=()
for i in "${!arches[@]}"; do rtlds+=("$root/runtime/${arches[i]}${loaders[i]}"); done
sed "s|^RTLDLIST=.*|RTLDLIST=\"${rtlds[*]}\"|" "$root/usr/bin/ldd" >"$etc/ldd"
chmod 0755 "$etc/ldd"
mount --bind "$etc/ldd" /usr/bin/ldd
# COMMAND as a child, not in this shell's place: the namespace's first
# process takes in every orphan, and the shell reaps them as they end.
"$@"
