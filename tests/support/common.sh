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
  # Where logger-sim judges the wire's timing, it stands for a logger's UART, which is never
  # late: its reads run at a real-time priority where the system allows it, so that a loaded
  # machine's late wake-up is not taken for a byte sent early.
  if ((${logger_on_time:-0})); then chrt -a -f -p 10 "$logger_pid" >/dev/null 2>&1 || true; fi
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

# A TCP port on loopback that nothing listens on now (the system's pick for a socket bound to
# port 0).
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

listening_on() { grep -q ":$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; }

# Starts ser2net (Debian's) in the foreground on two loopback ports, serving the device of
# the last start_logger at 9600 8N1: sets device_server_rfc2217 and device_server_raw to the
# addresses of its RFC 2217 and raw TCP ports.
start_device_server() {
  local rfc2217 raw
  rfc2217=$(free_port)
  raw=$(free_port)
  cat >"$test_work/ser2net.yaml" <<YAML
connection: &rfc2217
    accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc2217
    connector: serialdev,$logger_device,9600n81,local
connection: &raw
    accepter: tcp,127.0.0.1,$raw
    connector: serialdev,$logger_device,9600n81,local
YAML
  /usr/sbin/ser2net -n -u -P "$test_work/ser2net.pid.file" -c "$test_work/ser2net.yaml" \
    >"$test_work/ser2net.log" 2>&1 &
  test_pids+=($!)
  wait_until 10 listening_on "$rfc2217" || fail "ser2net did not listen on $rfc2217"
  wait_until 10 listening_on "$raw" || fail "ser2net did not listen on $raw"
  device_server_rfc2217="rfc2217://127.0.0.1:$rfc2217"
  device_server_raw="tcp://127.0.0.1:$raw"
}
