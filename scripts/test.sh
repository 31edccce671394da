#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the 32-bit deliverables
# and the x86_64 sanitizer build and runs the whole suite under CTest on
# both, then runs each fuzz harness for a bounded time (clang, libFuzzer);
# then builds the x86_64, aarch64 and armhf packages in the Debian 11 amd64
# root and runs the whole suite on each: natively for x86_64, under
# qemu-user (scripts/emulated.sh) for aarch64 and armhf. Where the root or
# the emulation is out of reach, those suites are skipped and the reason
# is said.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
# Many tests mostly wait (the 8-second unbinding, time bounds), so CTest
# runs at least 4 at once even on a small machine.
test_jobs=$((jobs < 4 ? 4 : jobs))
build() {
  echo "== $1 build"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
}
for preset in default native fuzz; do
  build "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j"$test_jobs" --output-on-failure
done

root=${ORVANE_CROSS_ROOT:-/var/cache/orvane/bullseye-amd64}
status=0
scripts/cross-root.sh "$root" || status=$?
if [ "$status" -eq 77 ]; then
  echo "== x86_64, aarch64 and armhf skipped (see the reason above)"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
for arch in x86_64 aarch64 armhf; do
  build "$arch"
  echo "== $arch tests"
  if [ "$arch" = x86_64 ]; then
    ctest --preset "$arch" -j"$test_jobs" --output-on-failure
    continue
  fi
  status=0
  scripts/emulated.sh "$arch" "$root" ctest --preset "$arch" -j"$test_jobs" --output-on-failure || status=$?
  if [ "$status" -eq 77 ]; then
    echo "== $arch tests skipped (see the reason above)"
  elif [ "$status" -ne 0 ]; then
    exit "$status"
  fi
done
