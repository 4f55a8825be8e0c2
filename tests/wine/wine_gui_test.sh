#!/usr/bin/env bash
# The Windows window program under Wine and Xvfb: a whole capture driven with xdotool.
set -euo pipefail
QUORVANE_EXE=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 PREFIX=$4 ARTIFACTS=$5 COM=$6 ANSWER_EXE=$7 TITLE=$8
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
start_desktop
export XDG_CONFIG_HOME="$gui_work/config"
start_logger sim --fast --once --quiet --com "$COM" --wine-prefix "$WINEPREFIX"
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"

"$WINE" "$QUORVANE_EXE" "-p$COM" >"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")

dialog=$(wait_window '^Save diagnostic data to file\.$' 60) || fail "no save dialog"
main=$(wait_window "^${TITLE//./\\.} - COM$COM\$" 10) || fail "no main window with its caption"
screenshot windows-save-dialog
# A folder named outside the ANSI code page. The name goes in as UTF-16 through the dialog's
# own field: xdotool under load loses characters it has to type by remapping a key.
folder="$gui_work/Данные 数据"
mkdir -p "$folder"
"$WINE" "$ANSWER_EXE" "Save diagnostic data to file." "$(windows_path "$folder/report")" \
  >"$gui_work/answer.log" 2>&1 || fail "the save dialog was not answered: $(cat "$gui_work/answer.log")"
for i in $(seq 50); do
  xdotool search --onlyvisible --name '^Save diagnostic data to file\.$' >/dev/null 2>&1 || break
  sleep 0.1
done
close_during_capture "$main"
screenshot windows-capture-running
import -window "$main" "$ARTIFACTS/windows-window.png" 2>/dev/null || true
dismiss_done_box windows-done "$program"
check_report "$folder/report.txt" "$gui_work/expected.txt"
echo "PASS: Windows window program under Wine"
