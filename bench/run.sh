#!/usr/bin/env bash
# Benchmarks of the shipped orvane and orvaneservice (outside CI): the 32-bit
# build natively, and in the same run the aarch64 and armhf builds under
# qemu-user; bench/README.md has the method and the latest run.
#   bench/run.sh [BLOCKS [RUNS_PER_BLOCK]]      (default 100 blocks of 5 runs)
# ORVANE_BENCH_EMULATED, when set, names the ARM architectures to time beside
# the native build (empty: none); unset, armhf and aarch64. Where they
# cannot be built or run here (root, qemu-user-static and the Debian 11
# amd64 root are needed), it says why and times the native build alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
arches=() pairs=() cross=""
for arch in ${ORVANE_BENCH_EMULATED-armhf aarch64}; do
  if ! why=$(cmake --preset "$arch" 2>&1 >/dev/null); then
    echo "bench: no $arch build here, the native one alone is timed: $(tail -1 <<<"$why")" >&2
    arches=()
    break
  fi
  cmake --build --preset "$arch" -j"$(nproc)" >/dev/null
  arches+=("$arch") pairs+=("$arch=$root/build/$arch")
  cross=$(sed -n 's/^ORVANE_OLD_ROOT:INTERNAL=//p' "build/$arch/CMakeCache.txt")
done
# -B: no __pycache__ in the checkout.
main=(python3 -B "$root/bench/main.py" "$root" "$root/build/i386" "${1:-100}" "${2:-5}")
if [ "${#arches[@]}" -gt 0 ]; then
  list=$(IFS=,; echo "${arches[*]}")
  if scripts/emulated.sh "$list" "$cross" true; then
    exec scripts/emulated.sh "$list" "$cross" "${main[@]}" "${pairs[@]}"
  fi
  echo "bench: the ARM builds cannot run here (above), the native one alone is timed" >&2
fi
exec "${main[@]}"
