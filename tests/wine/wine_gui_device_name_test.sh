#!/usr/bin/env bash
# The Windows window program under Wine and Xvfb, given a report named as Windows names a device
# (comN.txt is the port COM N in any folder): the report's error box, not a byte to the name,
# no request down the logger's line, and the program ends after the box.
set -euo pipefail
QUORVANE_EXE=$1 LOGGER_SIM=$2 PREFIX=$3 ARTIFACTS=$4 COM=$5 ANSWER_EXE=$6 TITLE=$7
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
start_desktop
export XDG_CONFIG_HOME="$gui_work/config"
start_logger sim --fast --once --quiet --com "$COM" --wine-prefix "$WINEPREFIX"

"$WINE" "$QUORVANE_EXE" "-p$COM" >"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
caption="^${TITLE//./\\.} - COM$COM\$"
wait_window '^Save diagnostic data to file\.$' 60 >/dev/null || fail "no save dialog"
wait_window "$caption" 10 >/dev/null || fail "no main window with its caption"
folder="$gui_work/reports"
mkdir -p "$folder"
"$WINE" "$ANSWER_EXE" "Save diagnostic data to file." "$(windows_path "$folder/com$COM.txt")" \
  >"$gui_work/answer.log" 2>&1 || fail "the save dialog was not answered: $(cat "$gui_work/answer.log")"
# The dialog finds something at the name (the device) and asks whether to replace it: yes, as
# a user who does not know that the name is a device's would.
for i in $(seq 50); do
  prompt=$(xdotool search --onlyvisible --name '^Save diagnostic data to file\.$' 2>/dev/null |
    sed -n 2p || true)
  if [[ -n "$prompt" ]]; then
    screenshot windows-device-name-replace-prompt
    xdotool windowactivate --sync "$prompt" 2>/dev/null || true
    xdotool key --clearmodifiers Return
    break
  fi
  xdotool search --onlyvisible --name '^Save diagnostic data to file\.$' >/dev/null 2>&1 || break
  sleep 0.2
done
# The error box has the window's caption: a second window of that name.
box=""
for i in $(seq 150); do
  box=$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | sed -n 2p || true)
  [[ -n "$box" ]] && break
  sleep 0.2
done
[[ -n "$box" ]] || fail "no error box for the device's name"
screenshot windows-device-name-refused
xwd -id "$box" -silent 2>/dev/null | convert xwd:- png:"$ARTIFACTS/windows-device-name-box.png" \
  2>/dev/null || true
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key Return
for i in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
kill -0 "$program" 2>/dev/null && fail "the program did not end after the box"
[[ -z "$(ls -A "$folder")" ]] || fail "a file was made: $(ls -A "$folder")"
! grep -q $'\tcommand\t' "$gui_work/sim.log" 2>/dev/null ||
  fail "the logger was sent a request"
echo "PASS: the Windows window refuses a device's name as the report"
