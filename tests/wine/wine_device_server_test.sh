#!/usr/bin/env bash
# The Windows build under Wine through Winsock to ser2net on loopback: quorvane-cli.exe by the
# RFC 2217 and the raw address, the same report bytes as on the line itself; then a COM
# number mapped to the address (the program's own mapping) opened by the window program under
# Xvfb (the window's -p takes one digit).
set -euo pipefail
CLI_EXE=$1 QUORVANE_EXE=$2 LOGGER_SIM=$3 EXPECTED_REPORT=$4 PREFIX=$5 ARTIFACTS=$6 COM=$7 \
  ANSWER_EXE=$8 TITLE=$9
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
# The display first: the wineserver that the first program starts serves every later one.
start_desktop
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"

capture_with_cli() {
  local address=$1 name=$2 status=0
  start_logger "$name" --fast --once --quiet
  start_device_server
  "$WINE" "$CLI_EXE" -d "$(eval echo "\$device_server_$address")" \
    -o "$(windows_path "$gui_work/$name.txt")" --json "$(windows_path "$gui_work/$name.json")" \
    >"$gui_work/$name-cli.out" 2>"$gui_work/$name-cli.err" || status=$?
  [[ $status == 0 ]] || fail "$address: exit status $status: $(cat "$gui_work/$name-cli.err")"
  check_report "$gui_work/$name.txt" "$gui_work/expected.txt"
  jq -e --arg device "$(eval echo "\$device_server_$address")" '.device == $device' \
    "$gui_work/$name.json" >/dev/null || fail "$address: the record does not name the address"
  awk '$2 == "too-fast" { found = 1 } END { exit found }' "$gui_work/$name.log" ||
    fail "$address: a command byte came 100 ms or less after the one before"
  kill "$logger_pid" 2>/dev/null || true
}
capture_with_cli rfc2217 through-rfc2217
capture_with_cli raw through-raw
grep -q "a raw TCP link sets no line speed" "$gui_work/through-raw-cli.err" ||
  fail "no note of the raw link's speed: $(cat "$gui_work/through-raw-cli.err")"

# The window program with COM $COM mapped to the RFC 2217 address.
start_logger sim --fast --once --quiet
start_device_server
"$WINE" "$CLI_EXE" --map "$COM" "$device_server_rfc2217" >"$gui_work/map.out" 2>&1 ||
  fail "--map: $(cat "$gui_work/map.out")"
"$WINE" "$CLI_EXE" --list-ports >"$gui_work/ports.out" 2>&1 || true
grep -q "COM$COM.*$device_server_rfc2217" "$gui_work/ports.out" ||
  fail "--list-ports does not show the mapped address: $(cat "$gui_work/ports.out")"
"$WINE" "$QUORVANE_EXE" "-p$COM" >"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
wait_window '^Save diagnostic data to file\.$' 60 >/dev/null || fail "no save dialog"
main=$(wait_window "^${TITLE//./\\.} - COM$COM\$" 10) || fail "no main window with its caption"
"$WINE" "$ANSWER_EXE" "Save diagnostic data to file." "$(windows_path "$gui_work/window")" \
  >"$gui_work/answer.log" 2>&1 || fail "the save dialog was not answered: $(cat "$gui_work/answer.log")"
close_during_capture "$main"
dismiss_done_box windows-device-server-done "$program"
check_report "$gui_work/window.txt" "$gui_work/expected.txt"
"$WINE" "$CLI_EXE" --unmap "$COM" >/dev/null 2>&1 || fail "--unmap"
echo "PASS: the Windows build through a device server"
