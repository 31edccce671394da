#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the 32-bit deliverables
# and the x86_64 sanitizer build and runs the whole suite under CTest on
# both, then runs each fuzz harness for a bounded time (clang, libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
# Many tests mostly wait (the 8-second unbinding, time bounds), so CTest
# runs at least 4 at once even on a small machine.
test_jobs=$((jobs < 4 ? 4 : jobs))
for preset in default native fuzz; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j"$test_jobs"
done
