#!/usr/bin/env bash
# Runs a NAS suite with root's actions inside a busybox-only root
# (scripts/busybox-root.sh, made first when missing): the init script as a
# NAS with nothing but busybox and a C library runs it.
#   nas_busybox_test.sh VARIANT ROOT SUITE BUILD_DIR PREFIX
# VARIANT is bb130 or bb135, ROOT where that root is kept, SUITE a NAS
# suite's script. Reported skipped (exit 77), with the reason, when
# ORVANE_SKIP_BUSYBOX=1 or when the root cannot be made here.
set -uo pipefail
variant=$1 root=$2 suite=$3
shift 3
if [ "${ORVANE_SKIP_BUSYBOX:-}" = 1 ]; then echo "skipped: ORVANE_SKIP_BUSYBOX=1"; exit 77; fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
"$source_dir/scripts/busybox-root.sh" "$variant" "$root"
status=$?
case $status in
  0) ;;
  77) echo "skipped: the busybox root $root cannot be made here (above)"; exit 77 ;;
  *) echo "making the busybox root $root failed (exit $status)"; exit 1 ;;
esac
ORVANE_NAS_ROOT=$root exec "$suite" "$@"
