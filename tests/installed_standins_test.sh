#!/usr/bin/env bash
# Suites that start and stop the client (the page's, the served end-to-end
# tests, the client library's), run again with the platform's stand-ins
# installed at the build's default prefix (NAS_PLATFORM_PREFIX, as
# `cmake --install BUILD --component dev` puts them: ondreld in
# libexec/ondrel/), over what that folder holds, inside a private mount
# namespace: a test that leaned on a compiled-in default would meet
# another copy of the programs than its own.
#   installed_standins_test.sh BUILD PLATFORM_PREFIX CTEST [REGEX]
# Root only (a mount namespace). The suites' own last test is left to the
# outer run, which runs it once this test and every other have ended.
set -euo pipefail
build=$1 platform=$2 ctest=$3 regex=${4:-^(Page\.(unbinding|client_exits_at_start|requests_per_minute)|Served\.|ClientLibrary\.[A-Z][A-Za-z]*$)}
. "$(dirname "$0")/support/namespace.sh"
in_own_mount_namespace "a mount namespace" "$@"
. "$(dirname "$0")/support/check.sh"

# What the prefix holds stays, under a layer that only this namespace
# sees, which takes the install.
layer=$(mktemp -d)
trap 'umount "$platform" 2>/dev/null; rm -rf "$layer"' EXIT
mkdir -p "$platform" "$layer/upper" "$layer/work"
mount -t overlay overlay -o "lowerdir=$platform,upperdir=$layer/upper,workdir=$layer/work" "$platform"
DESTDIR=/ cmake --install "$build" --component dev >/dev/null
check "the stand-in client is installed at the default prefix" test -x "$platform/libexec/ondrel/ondreld"
check "the suites pass beside it" "$ctest" --test-dir "$build" -R "$regex" -FC own_processes -j4 --output-on-failure
checks_done
