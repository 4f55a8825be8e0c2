#!/usr/bin/env bash
# A logger that calls in across the tests' wire: quorvane-cli --collect in one network namespace
# listening at its address, the "router" (socat dialling it from logger-sim's pseudo-terminal,
# its registration line first) in another, the two joined by two vde_switches and a wirefilter
# that delays every packet by 60 ms +- 30 ms each way. The call is captured whole, as over a
# raw link, the router's line is in no report, and a site allowed only from another address
# is refused with its line. Beside it a fleet of always-online routers behind the field's one
# address (routers.py, dialling before the office listens) is captured whole, each by its
# first call, while a caller that sends a site's id and hangs up, again and again, writes
# nothing. Needs root for the namespaces: skipped (77) without.
set -euo pipefail
CLI=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3
source "$(dirname "$0")/../support/common.sh"
source "$(dirname "$0")/netns_link.sh"
link_skip_unless_able socat

office_ip=10.213.78.1
field_ip=10.213.78.2
start_link office "$office_ip" field "$field_ip"

start_logger sim --fast --quiet
"$EXPECTED_REPORT" normal >"$test_work/expected.txt"
cat >"$test_work/router.sh" <<SH
#!/bin/sh
printf 'weir-7\r\n'
exec socat STDIO $logger_device,raw,echo=0,b9600
SH
chmod +x "$test_work/router.sh"
fleet=20
start_logger fleet --fast --quiet --count "$fleet"
{
  echo "site,port,id,from"
  echo "Weir,listen://$office_ip:7100,weir-7,$field_ip/32"
  echo "Guarded,listen://$office_ip:7100,guarded,192.0.2.0/24"
  for ((i = 0; i < fleet; i++)); do echo "F$i,listen://$office_ip:7200,r$i,$field_ip/32"; done
  echo "Decoy,listen://$office_ip:7200,decoy,$field_ip/32"
} >"$test_work/sites.csv"
# The routers of the fleet are dialling before the office listens, as always-online ones do.
ip netns exec "$field_ns" python3 "$(dirname "$0")/routers.py" --to "$office_ip:7200" \
  --from "$field_ip" --ptys "$test_work/fleet.out" --count "$fleet" \
  --log "$test_work/routers.log" >"$test_work/routers.out" 2>&1 &
test_pids+=($!)
sleep 2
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
# Anyone who knows an id: the decoy's, then a hang-up, for 6 s.
(
  for ((i = 0; i < 60; i++)); do
    ip netns exec "$field_ns" socat -u SYSTEM:"printf 'decoy\\r\\n'" "TCP:$office_ip:7200" \
      >/dev/null 2>&1 || true
    sleep 0.1
  done
) &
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
for ((i = 0; i < fleet; i++)); do
  check_report "$test_work/reports/F$i.txt" "$test_work/expected.txt"
done
connects=$(grep -c " connected" "$test_work/routers.log")
((connects == fleet)) || fail "$connects calls of $fleet routers: $(cat "$test_work/routers.log")"
grep -q "not waiting" "$test_work/cli.err" && fail "an early call was refused: $(cat "$test_work/cli.err")"
[[ ! -e "$test_work/reports/Decoy.txt" ]] || fail "a call that brought nothing wrote: $(od -c "$test_work/reports/Decoy.txt" | head)"
grep -q "^Decoy *did not call" "$test_work/cli.out" || fail "table: $(cat "$test_work/cli.out")"
echo "PASS: a call across the wire, a fleet behind one address"
