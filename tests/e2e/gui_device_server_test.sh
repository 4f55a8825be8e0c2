#!/usr/bin/env bash
# The Linux window program under Xvfb with a COM number that stands for a device server:
# quorvane-cli --map gives COM 4 ser2net's RFC 2217 address, and quorvane -p4 captures the
# logger behind it, the same report as on the line itself.
set -euo pipefail
QUORVANE=$1 CLI=$2 LOGGER_SIM=$3 EXPECTED_REPORT=$4 ARTIFACTS=$5 TITLE=$6
source "$(dirname "$0")/../support/gui_session.sh"

start_desktop
export XDG_CONFIG_HOME="$gui_work/config"
start_logger sim --fast --once --quiet
start_device_server
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"
"$CLI" --map 4 "$device_server_rfc2217" >"$gui_work/map.out" 2>&1 || fail "--map: $(cat "$gui_work/map.out")"
"$CLI" --list-ports >"$gui_work/ports.out" 2>&1
grep -q "COM4.*$device_server_rfc2217" "$gui_work/ports.out" ||
  fail "--list-ports does not show the mapped address: $(cat "$gui_work/ports.out")"

"$QUORVANE" -p4 >"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
dialog=$(wait_window '^Save diagnostic data to file\.$' 30) || fail "no save dialog"
main=$(wait_window "^${TITLE//./\\.} - COM4\$" 10) || fail "no main window with its caption"
answer_save_dialog "$dialog" "$gui_work/report"
close_during_capture "$main"
dismiss_done_box linux-device-server-done "$program"
wait "$program" || fail "exit status $?"
check_report "$gui_work/report.txt" "$gui_work/expected.txt"
"$CLI" --unmap 4 >/dev/null 2>&1 || fail "--unmap"
echo "PASS: Linux window program through a device server"
