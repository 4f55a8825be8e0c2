#!/usr/bin/env bash
# The Linux window program under Xvfb: a whole capture driven as an operator would, with
# xdotool: the save dialog answered, the "Done." box dismissed, the report checked.
set -euo pipefail
QUORVANE=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 ARTIFACTS=$4 TITLE=$5
source "$(dirname "$0")/../support/gui_session.sh"

start_desktop
export XDG_CONFIG_HOME="$gui_work/config"
start_logger sim --fast --once --quiet --com 4
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"

"$QUORVANE" -p4 >"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")

dialog=$(wait_window '^Save diagnostic data to file\.$' 30) || fail "no save dialog"
main=$(wait_window "^${TITLE//./\\.} - COM4\$" 10) || fail "no main window with its caption"
[[ "$(xdotool getwindowname "$main")" == "$TITLE - COM4" ]] || fail "caption"
screenshot linux-save-dialog
answer_save_dialog "$dialog" "$gui_work/report"
close_during_capture "$main"
screenshot linux-capture-running
eval "$(xdotool getwindowgeometry --shell "$main")"
[[ "$WIDTH" == 337 && "$HEIGHT" == 71 ]] || fail "client area ${WIDTH}x${HEIGHT}, not 337x71"
import -window "$main" "$ARTIFACTS/linux-window.png" 2>/dev/null || true

dismiss_done_box linux-done "$program"
wait "$program" || fail "exit status $?"
check_report "$gui_work/report.txt" "$gui_work/expected.txt"
echo "PASS: Linux window program, whole capture"
