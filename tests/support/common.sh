# What the shell tests share. Sourced. A work folder (removed at the end unless the test gave
# its own in TEST_WORK), every process the test starts ended when it ends, also when it
# fails, waits on state, logger-sim started in the background, and the report check.
# A script may define fail_details to add what it knows to a failure.

if [[ -n "${TEST_WORK:-}" ]]; then
  test_work=$TEST_WORK
  mkdir -p "$test_work"
  test_keeps_work=1
else
  test_work=$(mktemp -d /tmp/quorvane-test-XXXXXX)
  test_keeps_work=0
fi
test_pids=()
test_started=$(date -u +%s)

test_cleanup() {
  local pid
  for pid in "${test_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ((test_keeps_work)) || rm -rf "$test_work"
}
trap test_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if declare -F fail_details >/dev/null; then fail_details || true; fi
  exit 1
}

# Runs "$@" until it succeeds, for up to $1 seconds; false when it never did.
wait_until() {
  local seconds=$1 i
  shift
  for i in $(seq $((seconds * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# Starts logger-sim in the background with a log: `start_logger NAME OPTION...` writes
# NAME.log, NAME.out and NAME.err in the work folder and sets logger_device and logger_pid.
# Not in $(...): the process must be the test's own, so that the test can end it.
start_logger() {
  local name=$1
  shift
  "$LOGGER_SIM" "$@" --log "$test_work/$name.log" >"$test_work/$name.out" \
    2>"$test_work/$name.err" &
  logger_pid=$!
  test_pids+=("$logger_pid")
  wait_until 10 test -s "$test_work/$name.out" || fail "logger-sim did not start"
  logger_device=$(head -n1 "$test_work/$name.out")
}

# Checks a report: one block whose header carries a UTC time from the start of the test to
# now (the date may have changed in between), then exactly the lines in `expected`.
check_report() {
  local report=$1 expected=$2 text stamp
  [[ -f "$report" ]] || fail "no report at $report"
  [[ "$(od -An -tx1 -N2 "$report" | tr -d ' ')" == 0d0a ]] || fail "no empty line first"
  [[ "$(od -An -tx1 -j44 -N2 "$report" | tr -d ' ')" == 0d0a ]] || fail "header not 44 bytes"
  text=$(head -c 44 "$report" | tail -c 42)
  [[ "$text" =~ ^Logger\ Diagnostic\ Data\ ([0-9]{2})\\([0-9]{2})\\([0-9]{4})\ ([0-9]{2}:[0-9]{2}:[0-9]{2})$ ]] ||
    fail "header line: $text"
  stamp=$(date -u -d "${BASH_REMATCH[3]}-${BASH_REMATCH[2]}-${BASH_REMATCH[1]} ${BASH_REMATCH[4]}" +%s) ||
    fail "header time: $text"
  ((stamp >= test_started - 2 && stamp <= $(date -u +%s) + 2)) ||
    fail "header time $text is not the time of the test"
  tail -c +47 "$report" | cmp - "$expected" || fail "$report differs from what the logger sent"
}
