#!/usr/bin/env bash
# Benchmarks of the shipped 32-bit orvane and orvaneservice (outside CI);
# bench/README.md has the method and the latest run.
#   bench/run.sh [BLOCKS [RUNS_PER_BLOCK]]      (default 100 blocks of 5 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
# -B: no __pycache__ in the checkout.
exec python3 -B "$root/bench/main.py" "$root" "$root/build/i386" "${1:-100}" "${2:-5}"
