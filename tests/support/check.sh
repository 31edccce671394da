# Shared by the shell tests (source it). check NAME COMMAND [ARG...] runs
# the command as it stands, with no eval, and counts it as passed when it
# exits 0; checks_done prints the tally and fails when any check failed,
# or when none ran.
#   check "status says not running" expect_exit 3 "$init" status
#   check "the setting survives" grep -qx 'key = TRUE' "$conf"
#   check "reply" same "$(act get_information)" '{ "success": true }'
# wait_for waits for an event, within a bound, in place of a fixed sleep;
# ready does the same for what a test sets up, and fails a check at once,
# on standard error, when it never came.
passed=0 failures=0

check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failures=$((failures + 1))
  fi
}

# same ACTUAL EXPECTED: the two texts are equal; says both when not.
same() {
  [ "$1" = "$2" ] && return 0
  printf '  got:      %s\n  expected: %s\n' "$1" "$2"
  return 1
}

# expect_exit STATUS COMMAND [ARG...]: the command exits with STATUS.
expect_exit() {
  local want=$1 got=0
  shift
  "$@" || got=$?
  [ "$got" -eq "$want" ] && return 0
  echo "  exit status $got, expected $want"
  return 1
}

# wait_for SECONDS COMMAND [ARG...]: runs the command every 50 ms until it
# exits 0, for at most SECONDS; fails when it never did.
wait_for() {
  local until=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    [ "$(date +%s%N)" -lt "$until" ] || return 1
    sleep 0.05
  done
}

# ready WHAT SECONDS COMMAND [ARG...]: wait_for SECONDS COMMAND...; when it
# failed, the failed check "WHAT not ready within SECONDS s" (said on
# standard error, which a set-up whose output is dropped still shows).
ready() {
  local what=$1
  shift
  wait_for "$@" && return 0
  check "$what not ready within $1 s" false >&2
  return 1
}

checks_done() {
  echo "$passed passed, $failures failed"
  if [ $((passed + failures)) -eq 0 ]; then
    echo "FAILED: no check ran"
    return 1
  fi
  [ "$failures" -eq 0 ]
}
