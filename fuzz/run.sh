#!/usr/bin/env bash
# Longer fuzzing campaigns, outside CI: builds the fuzz preset and runs
# every harness in turn for SECONDS with libFuzzer's -fork on JOBS workers
# (default: all cores), then prints, per harness, the executions, the
# executions per second, the coverage (edges) and the crashes found.
#   fuzz/run.sh SECONDS [JOBS [NAME...]]
# NAMEs pick harnesses (form, conf, session, ...); all of them by default.
# Temporary files go to /dev/shm when it exists, so that the settings
# harness's flushes cost little.
# New inputs go to build/fuzz/fuzz/corpus/NAME, crashes to
# build/fuzz/fuzz/crashes/NAME; the seeds in fuzz/seeds/ stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [JOBS [NAME...]]}
jobs=${2:-$(nproc)}
shift $(( $# < 2 ? $# : 2 ))
[ -d /dev/shm ] && export TMPDIR=/dev/shm
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null
out=build/fuzz/fuzz
results=()
names=("$@")
[ ${#names[@]} -gt 0 ] || for h in "$out"/*_fuzz; do names+=("$(basename "$h" _fuzz)"); done
for name in "${names[@]}"; do
  harness=$out/${name}_fuzz
  mkdir -p "$out/corpus/$name" "$out/crashes/$name"
  log="$out/run-$name.log"
  echo "fuzz: $name for ${seconds}s on $jobs workers" >&2
  (cd "$out/crashes/$name" && "$OLDPWD/$harness" -fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" \
      -timeout=5 -artifact_prefix="$OLDPWD/$out/crashes/$name/" "$OLDPWD/$out/corpus/$name" "$OLDPWD/fuzz/seeds/$name") \
    >"$log" 2>&1 || true
  # The last status line of fork mode: "#EXECS: cov: N ft: N corp: N exec/s N oom/timeout/crash: A/B/C time: Ns ..."
  last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -1)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+) .*/\1/' <<<"$last")
  # fork mode's own exec/s is the last job's; the run's is executions / time
  elapsed=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")
  rate=$((execs / (elapsed > 0 ? elapsed : 1)))
  crashes=$(find "$out/crashes/$name" -name 'crash-*' | wc -l)
  results+=("$(printf '%-16s %12s %10s %8s %8s' "$name" "$execs" "$rate" "$cov" "$crashes")")
done
printf '%-16s %12s %10s %8s %8s\n' harness executions exec/s coverage crashes
printf '%s\n' "${results[@]}"
