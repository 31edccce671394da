#!/usr/bin/env bash
# boot_time.sh BUILD_DIR [RUNS] [bb130|bb135]: how long a NAS boot takes
# from busybox init's start to the first successful get_information
# through busybox httpd. Runs tests/nas_boot_test.sh (the boot in the
# busybox root, web server user httpd, no www-data, a bare environment)
# RUNS times (default 10) and prints the mean, the least and the most. Needs
# root and an i386 build (the busybox root is i386).
set -uo pipefail
build=$(cd "$1" && pwd)
runs=${2:-10} variant=${3:-bb130}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
roots=$(sed -n 's/^ORVANE_BUSYBOX_ROOTS:PATH=//p' "$build/CMakeCache.txt")
root=${roots:-/var/cache/orvane}/busybox${variant#bb}-i386
times=()
for _ in $(seq "$runs"); do
  out=$("$source_dir/tests/nas_busybox_test.sh" "$variant" "$root" "$source_dir/tests/nas_boot_test.sh" "$build" "$prefix")
  status=$?
  [ "$status" -eq 0 ] || { echo "the boot test failed (exit $status):"; echo "$out"; exit 1; }
  times+=($(sed -n 's/^boot to first answer: \([0-9]*\) ms$/\1/p' <<<"$out"))
done
printf '%s\n' "${times[@]}" | sort -n | awk -v variant="$variant" '
  { t[NR] = $1; sum += $1 }
  END { printf "boot to first answer (%s, %d runs): mean %.3f s, least %.3f s, most %.3f s\n", variant, NR, sum / NR / 1e3, t[1] / 1e3, t[NR] / 1e3 }'
