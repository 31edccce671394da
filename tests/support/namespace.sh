# Shared by the tests that act in a mount namespace of their own (source
# it, then call it with the script's own arguments):
#   in_own_mount_namespace WHY "$@"
# reports the test skipped (exit 77) with WHY when not run by root; else
# runs the script again, once, in a private mount namespace. The mark of
# having entered it is the script's own path, so that a test that such a
# script runs enters a namespace of its own in turn.
in_own_mount_namespace() {
  local why=$1
  shift
  [ "$(id -u)" -eq 0 ] || { echo "skipped: needs root ($why)"; exit 77; }
  [ "${ORVANE_NAMESPACE_OF:-}" = "$0" ] ||
    exec env ORVANE_NAMESPACE_OF="$0" unshare --mount --propagation private "$0" "$@"
}
