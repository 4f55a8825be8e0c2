#!/usr/bin/env bash
# A logger that calls in across the tests' wire: quorvane-cli --collect in one network namespace
# listening at its address, the "router" (socat dialling it from logger-sim's pseudo-terminal,
# its registration line first) in another, the two joined by two vde_switches and a wirefilter
# that delays every packet by 60 ms +- 30 ms each way. The call is captured whole, as over a
# raw link, the router's line is in no report, and a site allowed only from another address
# is refused with its line. Needs root for the namespaces: skipped (77) without.
set -euo pipefail
CLI=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3
source "$(dirname "$0")/../support/common.sh"

if [[ $(id -u) != 0 ]]; then
  echo "SKIP: network namespaces need root"
  exit 77
fi
for tool in ip vde_switch vde_plug2tap wirefilter socat; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps.sh)"; exit 77; }
done
[[ -c /dev/net/tun ]] || { echo "SKIP: no /dev/net/tun for the wire's taps"; exit 77; }

office_ns=quorvane-office-$$
field_ns=quorvane-field-$$
office_ip=10.213.78.1
field_ip=10.213.78.2
wire_pid=

end_network() {
  local pid
  [[ -n "$wire_pid" ]] && kill "$wire_pid" 2>/dev/null
  for pid in "$test_work"/*.pid; do
    [[ -f "$pid" ]] && kill "$(cat "$pid")" 2>/dev/null
  done
  ip netns pids "$office_ns" 2>/dev/null | xargs -r kill 2>/dev/null
  ip netns pids "$field_ns" 2>/dev/null | xargs -r kill 2>/dev/null
  ip netns del "$office_ns" 2>/dev/null
  ip netns del "$field_ns" 2>/dev/null
  test_cleanup
}
trap 'end_network || true' EXIT

ip netns add "$office_ns"
ip netns add "$field_ns"
for side in office field; do
  ns=${side}_ns
  vde_switch -s "$test_work/$side.switch" -p "$test_work/$side.switch.pid" -d
  ip netns exec "${!ns}" vde_plug2tap -s "$test_work/$side.switch" qvtap \
    >"$test_work/$side.tap.log" 2>&1 &
  test_pids+=($!)
done
wait_until 5 ip -n "$office_ns" link show qvtap >/dev/null 2>&1 || fail "no tap in the office's namespace"
wait_until 5 ip -n "$field_ns" link show qvtap >/dev/null 2>&1 || fail "no tap in the field's namespace"
ip -n "$office_ns" addr add "$office_ip/24" dev qvtap
ip -n "$field_ns" addr add "$field_ip/24" dev qvtap
for ns in "$office_ns" "$field_ns"; do
  ip -n "$ns" link set lo up
  ip -n "$ns" link set qvtap up
done
# The wire between the switches; the filter ends at the end of its input, a FIFO held open.
mkfifo "$test_work/wire.in"
exec 3<>"$test_work/wire.in"
wirefilter -v "$test_work/office.switch:$test_work/field.switch" -d "60+30" \
  <"$test_work/wire.in" >"$test_work/wire.log" 2>&1 &
wire_pid=$!
test_pids+=("$wire_pid")
wait_until 5 pgrep -f "wirefilter -v $test_work/office.switch" >/dev/null ||
  fail "wirefilter did not start"

start_logger sim --fast --quiet
"$EXPECTED_REPORT" normal >"$test_work/expected.txt"
cat >"$test_work/router.sh" <<SH
#!/bin/sh
printf 'weir-7\r\n'
exec socat STDIO $logger_device,raw,echo=0,b9600
SH
chmod +x "$test_work/router.sh"
cat >"$test_work/sites.csv" <<CSV
site,port,id,from
Weir,listen://$office_ip:7100,weir-7,$field_ip/32
Guarded,listen://$office_ip:7100,guarded,192.0.2.0/24
CSV
status=0
ip netns exec "$office_ns" "$CLI" --collect "$test_work/sites.csv" --into "$test_work/reports" \
  --call-window 40s >"$test_work/cli.out" 2>"$test_work/cli.err" &
cli_pid=$!
test_pids+=("$cli_pid")
# The routers dial until the office listens: one from an address its site may not call from.
ip netns exec "$field_ns" socat "TCP:$office_ip:7100,retry=60,interval=0.5" \
  SYSTEM:"printf 'guarded\\r\\n'; sleep 2" >"$test_work/guarded.out" 2>&1 &
test_pids+=($!)
ip netns exec "$field_ns" socat "TCP:$office_ip:7100,retry=60,interval=0.5" \
  EXEC:"$test_work/router.sh" >"$test_work/router.out" 2>"$test_work/router.err" &
test_pids+=($!)
wait "$cli_pid" || status=$?
((status == 4)) || fail "exit status $status, not 4: $(cat "$test_work/cli.out" "$test_work/cli.err")"
[[ -f "$test_work/reports/Weir.txt" ]] || fail "no report: $(cat "$test_work/cli.out" "$test_work/cli.err" \
  "$test_work/router.err" "$test_work/guarded.out")"
check_report "$test_work/reports/Weir.txt" "$test_work/expected.txt"
grep -q "weir-7" "$test_work/reports/Weir.txt" && fail "the router's line reached the report"
grep -q "^Guarded *did not call" "$test_work/cli.out" || fail "table: $(cat "$test_work/cli.out")"
grep -q "refused a call on listen://$office_ip:7100 from $field_ip: it called as the site Guarded" \
  "$test_work/cli.err" || fail "no word of the refused call: $(cat "$test_work/cli.err")"
echo "PASS: a call across the wire"
