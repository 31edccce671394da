#!/usr/bin/env bash
# check_time.sh BUILD_DIR [RUNS]: how long a healthy `init/orvane.sh check`
# takes. Installs BUILD_DIR's package the way the NAS tests do (a private
# mount namespace, tests/support/nas_setup.sh), starts the client and the
# web server, then runs check RUNS times (default 20) and prints the mean,
# the least and the most. Needs root. Under emulation (an aarch64 or armhf
# build):
#   scripts/emulated.sh aarch64 /var/cache/orvane/bullseye-amd64 bench/check_time.sh build/aarch64
set -uo pipefail
# nas_setup.sh takes BUILD_DIR PREFIX, and runs this script again with
# those (and the runs) in a private mount namespace.
if [ "${ORVANE_NAMESPACE_OF:-}" != "$0" ]; then
  build=$(cd "$1" && pwd)
  set -- "$build" "$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")" "${2:-20}"
fi
runs=$3
source "$(dirname "$0")/../tests/support/nas_setup.sh"
nas_open
"$init" check >"$work/out" || { echo "check is not clean:"; cat "$work/out"; exit 1; }
times=()
for _ in $(seq "$runs"); do
  began=$(date +%s%N)
  "$init" check >/dev/null
  times+=($(( ($(date +%s%N) - began) / 1000 )))
done
printf '%s\n' "${times[@]}" | sort -n | awk -v arch="$(sed -n 's/^arch = //p' "$prefix/INFO")" '
  { t[NR] = $1; sum += $1 }
  END { printf "healthy check (%s, %d runs): mean %.3f s, least %.3f s, most %.3f s\n", arch, NR, sum / NR / 1e6, t[1] / 1e6, t[NR] / 1e6 }'
