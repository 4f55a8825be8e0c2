#!/usr/bin/env bash
# The Linux window program stopped by a signal in the middle of a capture: it ends within a
# second without a message box, the port is released and the report holds what arrived.
set -euo pipefail
QUORVANE=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 ARTIFACTS=$4 SIGNAL=$5 TITLE=$6
source "$(dirname "$0")/../support/gui_session.sh"

start_desktop
export XDG_CONFIG_HOME="$gui_work/config"
start_logger sim --fast --quiet --com 4
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"

"$QUORVANE" -p4 >"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")

dialog=$(wait_window '^Save diagnostic data to file\.$' 30) || fail "no save dialog"
answer_save_dialog "$dialog" "$gui_work/report"
wait_for_commands 3 60 || fail "the capture did not reach stage 3"
# Stopped in the middle of stage 3's reply: its first dump line is in the report.
wait_until 30 grep -q '^0000 ' "$gui_work/report.txt" || fail "no reply of stage 3"
kill -s "$SIGNAL" "$program"
for i in $(seq 20); do kill -0 "$program" 2>/dev/null || break; sleep 0.05; done
kill -0 "$program" 2>/dev/null && fail "still running 1 s after SIG$SIGNAL"
status=0
wait "$program" || status=$?
expected_status=$((128 + $(kill -l "$SIGNAL")))
[[ $status == "$expected_status" ]] || fail "exit status $status, not $expected_status"
xdotool search --name "^${TITLE//./\\.}" >/dev/null 2>&1 && fail "a window or box is still there"

# What arrived is in the report, in order: a prefix of the whole capture's lines.
report="$gui_work/report.txt"
[[ -f "$report" ]] || fail "no report"
received=$(($(stat -c %s "$report") - 46))
((received > 0)) || fail "the report holds no reply line"
cmp -n "$received" <(tail -c +47 "$report") "$gui_work/expected.txt" ||
  fail "the report is not what the logger sent"

# The port is free: another program takes it at once.
device=$(head -n1 "$gui_work/sim.out")
flock -n "$device" true || fail "the port is still held"
echo "PASS: window program stopped by SIG$SIGNAL"
