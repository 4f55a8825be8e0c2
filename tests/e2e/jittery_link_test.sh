#!/usr/bin/env bash
# quorvane-cli and ser2net in two network namespaces of the test's own, joined by a virtual
# wire (two vde_switches and a wirefilter between them) that delays every packet by 60 ms
# +- 30 ms in each direction. logger-sim, behind ser2net, judges the wire's timing at the far
# side: every command byte more than 100 ms after the one before, every command more than
# 2000 ms after the last reply byte, and no command during the logger's own pause of 1.9 s
# inside a reply. Then the wire is cut in the middle of a stage: "lost" within seconds, the
# lines received kept. Needs root for the namespaces: skipped (77) without.
set -euo pipefail
CLI=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3
source "$(dirname "$0")/../support/common.sh"
source "$(dirname "$0")/netns_link.sh"
link_skip_unless_able /usr/sbin/ser2net

server_ip=10.213.77.2

fail_details() {
  echo "--- quorvane-cli:" >&2
  cat "$test_work"/cli*.err >&2 2>/dev/null
  echo "--- logger-sim:" >&2
  tail -n 20 "$test_work"/sim*.err >&2 2>/dev/null
}

start_link client 10.213.77.1 server "$server_ip"

# ser2net in the server's namespace, serving logger-sim's pseudo-terminal.
start_server() {
  cat >"$test_work/ser2net.yaml" <<EOF
connection: &rfc2217
    accepter: telnet(rfc2217),tcp,$server_ip,7001
    connector: serialdev,$logger_device,9600n81,local
EOF
  ip netns exec "$server_ns" /usr/sbin/ser2net -n -u -P "$test_work/ser2net.pid.file" \
    -c "$test_work/ser2net.yaml" >"$test_work/ser2net.log" 2>&1 &
  server_pid=$!
  test_pids+=("$server_pid")
  wait_until 10 server_listens || fail "ser2net did not start listening"
}

server_listens() {
  ip netns exec "$server_ns" cat /proc/net/tcp | grep -q ':1B59 00000000:0000 0A'
}

report_size() { stat -c %s "$test_work/$1" 2>/dev/null || echo 0; }
before_the_pause_in() { (($(report_size cut.txt) >= before_pause)); }

# 1. A whole capture across the jittery wire, the logger pausing 1.9 s inside its first reply.
start_logger sim --fast --quiet --scenario pause
start_server
"$EXPECTED_REPORT" pause >"$test_work/expected.txt"
started=$(now_ms)
status=0
ip netns exec "$client_ns" "$CLI" -d "rfc2217://$server_ip:7001" -o "$test_work/report.txt" \
  >"$test_work/cli.out" 2>"$test_work/cli.err" || status=$?
seconds=$(awk -v ms=$(($(now_ms) - started)) 'BEGIN { printf "%.1f", ms / 1000 }')
((status == 0)) || fail "capture across the jittery wire: exit status $status"
check_report "$test_work/report.txt" "$test_work/expected.txt"

echo "capture across the jittery wire: ${seconds} s"
check_far_side_timing "$test_work/sim.log" "jittery wire"
kill "$server_pid" "$logger_pid" 2>/dev/null || true
wait "$server_pid" "$logger_pid" 2>/dev/null || true

# 2. The wire cut in the middle of the fourth stage's reply (the logger pauses there): the
# connection is lost within seconds, with every line received before the cut.
start_logger sim2 --fast --quiet --scenario pause --stage memory-0310
start_server
ip netns exec "$client_ns" "$CLI" -d "rfc2217://$server_ip:7001" -o "$test_work/cut.txt" \
  >"$test_work/cli2.out" 2>"$test_work/cli2.err" &
cli_pid=$!
test_pids+=("$cli_pid")
# The report's size once stage 3's lines are in, once stage 4's lines before the logger's
# pause are, and once all of stage 4's are. The cut is made as soon as the report holds every
# line the logger sent before its 1.9 s pause, so that it falls in the pause however late a
# loaded machine notices them. Not at stage 4's first lines: the logger sends the lines before
# its pause at once, but they may cross the wire a round trip apart (the server's TCP holds a
# short segment back while one sent before it is unacknowledged, such as its answer to the
# in-band probe after the command's last byte), and a cut between them would lose the rest.
after_three=$((46 + $("$EXPECTED_REPORT" pause 0 3 | wc -c)))
before_pause=$((46 + $("$EXPECTED_REPORT" pause 0 4 pause | wc -c)))
after_four=$((46 + $("$EXPECTED_REPORT" pause 0 4 | wc -c)))
wait_until 60 before_the_pause_in || fail "the capture did not reach the logger's pause in stage 4"
before_cut=$(stat -c %s "$test_work/cut.txt")
cut_wire
cut_at=$(now_ms)
status=0
wait "$cli_pid" || status=$?
lost_after=$(awk -v ms=$(($(now_ms) - cut_at)) 'BEGIN { printf "%.1f", ms / 1000 }')
echo "wire cut mid-stage: quorvane-cli ended ${lost_after} s after the cut"
((status == 4)) || fail "exit status $status after the cut, not 4"
grep -q "was lost" "$test_work/cli2.err" || fail "no word of the lost connection"
awk -v s="$lost_after" 'BEGIN { exit !(s < 6) }' || fail "the lost connection took ${lost_after} s to notice"
received=$(($(stat -c %s "$test_work/cut.txt") - 46))
"$EXPECTED_REPORT" pause >"$test_work/expected2.txt"
cmp -n "$received" <(tail -c +47 "$test_work/cut.txt") "$test_work/expected2.txt" ||
  fail "the report after the cut is not what the logger sent"
((received + 46 >= before_cut)) || fail "lines written before the cut are gone"
((received + 46 > after_three)) || fail "the lines of the stage cut off were not kept"
((received + 46 < after_four)) || fail "the cut came after the logger's pause, not in stage 4"
((received + 46 == before_pause)) || fail "the report after the cut does not end at the logger's pause"
echo "PASS"
