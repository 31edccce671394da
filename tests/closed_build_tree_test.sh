#!/usr/bin/env bash
# The served end-to-end tests and the session store's group test, with the
# build tree behind a folder that only root may open (0700), as a checkout
# in root's home is: whatever the web server's user runs or reads must come
# from the tests' own shared folders, never from the build tree.
#   closed_build_tree_test.sh BUILD
# Root only (a mount namespace, and a web server that drops to www-data).
set -euo pipefail
build=$1
. "$(dirname "$0")/support/namespace.sh"
in_own_mount_namespace "a mount namespace, and a web server that drops to www-data" "$@"
. "$(dirname "$0")/support/check.sh"

# Inside this mount namespace only: an empty 0700 tmpfs over the build
# tree's parent, and the build tree bound back at its own path, so that
# every path compiled into the tests still holds.
exec 3<"$build"
mount -t tmpfs -o mode=0700 closed "$(dirname "$build")"
mkdir "$build"
mount --no-canonicalize --bind /proc/self/fd/3 "$build"
exec 3<&-

check "root still reaches the build tree" test -x "$build/web/orvane"
check "www-data cannot reach the build tree" \
  expect_exit 1 setpriv --reuid=www-data --regid=www-data --init-groups test -x "$build/web/orvane"
check "served end to end" "$build/tests/http_e2e_test"
check "the web server's group revives a session" \
  "$build/tests/session_store_test" --gtest_filter=SessionStore.TheWebServersGroupRevives
checks_done
