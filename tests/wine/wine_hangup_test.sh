#!/usr/bin/env bash
# A logger that sends a memory dump in one burst and hangs up at once, so that the hang-up
# always lands on bytes the program has not read yet: quorvane-cli.exe and quorvane.exe must
# both end with the lost-connection error within a second, never wait for ever.
set -euo pipefail
CLI_EXE=$1 GUI_EXE=$2 LOGGER_SIM=$3 PREFIX=$4 ARTIFACTS=$5 COM=$6 TITLE=$7
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
export XDG_CONFIG_HOME="$gui_work/config"
# One display for both programs: a Wine desktop started without one would serve the window
# program too, and show it nowhere.
start_desktop

# Waits for logger-sim (which ends when it hangs up), then gives the program $1 a second.
ends_within_a_second_of_the_hang_up() {
  local program=$1 sim=$2 i
  for i in $(seq 600); do kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$sim" 2>/dev/null && fail "logger-sim never hung up"
  local start
  start=$(date +%s%N)
  while kill -0 "$program" 2>/dev/null; do
    (($(date +%s%N) - start < 1000000000)) || return 1
    sleep 0.05
  done
}

start_burst_logger() {
  start_logger sim --fast --quiet --scenario hang-up --stage memory-0300 --hang-up-at-once \
    --com "$COM" --wine-prefix "$WINEPREFIX"
  sim=$logger_pid
}

# quorvane-cli.exe: exit status 4 and the lost-connection text.
start_burst_logger
"$WINE" "$CLI_EXE" -p "$COM" -o "$(windows_path "$gui_work/cli-report.txt")" \
  >"$gui_work/cli.out" 2>"$gui_work/cli.err" &
cli=$!
ends_within_a_second_of_the_hang_up "$cli" "$sim" || fail "quorvane-cli.exe still runs 1 s after the hang-up"
status=0
wait "$cli" || status=$?
[[ $status == 4 ]] || fail "quorvane-cli.exe: exit status $status: $(cat "$gui_work/cli.err")"
grep -q "The connection to the logger was lost" "$gui_work/cli.err" ||
  fail "quorvane-cli.exe: $(cat "$gui_work/cli.err")"

# quorvane.exe: the error box (titled like the window) is up within a second of the hang-up.
start_burst_logger
"$WINE" "$GUI_EXE" "-p$COM" >"$gui_work/gui.log" 2>&1 &
program=$!
test_pids+=("$program")
dialog=$(wait_window '^Save diagnostic data to file\.$' 60) || fail "no save dialog"
answer_save_dialog "$dialog" "$(windows_path "$gui_work/gui-report")"
for i in $(seq 600); do kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
start=$(date +%s%N)
title="^${TITLE//./\\.} - COM$COM\$"
until (($(xdotool search --onlyvisible --name "$title" 2>/dev/null | wc -l) >= 2)); do
  (($(date +%s%N) - start < 1000000000)) || fail "no error box 1 s after the hang-up"
  sleep 0.05
done
screenshot windows-connection-lost
for box in $(xdotool search --onlyvisible --name "$title"); do
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key Return
done
for i in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "quorvane.exe did not end after the box"
echo "PASS: both Windows programs end at once when the logger hangs up on a backlog"
