#!/usr/bin/env bash
# The Windows window program under Wine and Xvfb: a whole capture driven with xdotool.
set -euo pipefail
QUORVANE_EXE=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 PREFIX=$4 ARTIFACTS=$5 COM=${6:-5}
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
start_desktop
export XDG_CONFIG_HOME="$gui_work/config"
start_logger --fast --once --quiet --com "$COM" --wine-prefix "$WINEPREFIX"
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"

"$WINE" "$QUORVANE_EXE" "-p$COM" >"$gui_work/quorvane.log" 2>&1 &
program=$!
gui_pids+=("$program")

dialog=$(wait_window '^Save diagnostic data to file\.$' 60) || fail "no save dialog"
main=$(wait_window "^Quorvane V1\\.01 - COM$COM\$" 10) || fail "no main window with its caption"
screenshot windows-save-dialog
# An ASCII name: xdotool under load loses characters it must type by remapping a key, so names
# outside the ANSI code page are tested through quorvane-cli.exe's command line instead.
folder="$gui_work"
answer_save_dialog "$dialog" "$(windows_path "$folder/report")"
close_during_capture "$main"
screenshot windows-capture-running
import -window "$main" "$ARTIFACTS/windows-window.png" 2>/dev/null || true
dismiss_done_box windows-done "$program"
check_report "$folder/report.txt" "$gui_work/expected.txt"
echo "PASS: Windows window program under Wine"
