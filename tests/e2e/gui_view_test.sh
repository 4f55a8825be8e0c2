#!/usr/bin/env bash
# The Linux window program opens the view in the browser: a fake xdg-open (first on PATH, as
# Qt looks for it) records what it is given. With --view after a whole capture, the page it is
# given is the view quorvane-cli --read writes of the report, byte for byte; with --view-report
# for a report named and one picked in the open dialog; an error box for a file that is no
# report and for a FIFO nobody writes; SIGTERM ends the viewer in its open dialog.
set -euo pipefail
QUORVANE=$1 LOGGER_SIM=$2 CLI=$3 ARTIFACTS=$4 TITLE=$5
source "$(dirname "$0")/../support/gui_session.sh"

start_desktop
export XDG_CONFIG_HOME="$gui_work/config" XDG_CACHE_HOME="$gui_work/cache"
mkdir -p "$gui_work/bin"
cat >"$gui_work/bin/xdg-open" <<'FAKE'
#!/bin/sh
# A browser that only notes the page it was asked to show (a file: URL, as Qt hands it over).
printf '%s\n' "$@" >>"$OPENED"
FAKE
chmod +x "$gui_work/bin/xdg-open"
export PATH="$gui_work/bin:$PATH" OPENED="$gui_work/opened.txt" BROWSER="$gui_work/bin/xdg-open"

# --view after a whole capture: the view beside the report, opened once the box is gone.
start_logger sim --fast --once --quiet --com 4
"$QUORVANE" -p4 --view >"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
dialog=$(wait_window '^Save diagnostic data to file\.$' 30) || fail "no save dialog"
answer_save_dialog "$dialog" "$gui_work/report"
box=$(wait_window "^${TITLE//./\\.}\$" 90) || fail "no Done. box"
sleep 1
[[ ! -s "$OPENED" ]] || fail "the view opened before the box was dismissed"
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key Return
page=$(opened_path 1)
[[ "$page" == "$gui_work/report.html" ]] || fail "opened $page, not the view beside the report"
for i in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
kill -0 "$program" 2>/dev/null && fail "the window did not close after the view opened"
wait "$program" || fail "exit status $?"
"$CLI" --read "$gui_work/report.txt" --html "$gui_work/cli.html" >/dev/null
cmp "$page" "$gui_work/cli.html" || fail "the window's view differs from quorvane-cli's"

# --view-report with the report named: its view in the user's cache, the same page.
# (timeout: a box nobody dismisses must not keep the test, or the program, running)
timeout 60 "$QUORVANE" --view-report "$gui_work/report.txt" >>"$gui_work/quorvane.log" 2>&1 ||
  fail "--view-report of the report: exit status $?"
page=$(opened_path 2)
[[ "$page" == "$gui_work/cache/quorvane/"*.html ]] || fail "opened $page, not in the cache"
cmp "$page" "$gui_work/cli.html" || fail "--view-report's view differs from quorvane-cli's"
[[ "$(stat -c %a "$gui_work/cache/quorvane")" == 700 ]] || fail "the cache folder is open to others"

# --view-report without a file: the open dialog picks it.
"$QUORVANE" --view-report >>"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
dialog=$(wait_window '^Choose diagnostic data to view\.$' 30) || fail "no open dialog"
screenshot linux-open-dialog
answer_file_dialog "$dialog" "$gui_work/report.txt" 'Choose diagnostic data to view.'
page=$(opened_path 3)
wait "$program" || fail "exit status $?"
cmp "$page" "$gui_work/cli.html" || fail "the dialog's report gave another view"

# A file that is no report: a box says so, nothing opens.
printf 'just notes\r\n' >"$gui_work/notes.txt"
"$QUORVANE" --view-report "$gui_work/notes.txt" >>"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
box=$(wait_window "^${TITLE//./\\.}\$" 30) || fail "no error box for a file that is no report"
screenshot linux-no-report-box
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key Return
wait "$program" || fail "exit status $?"
(($(wc -l <"$OPENED") == 3)) || fail "something was opened for a file that is no report"

# A FIFO that nobody writes: a box at once, no wait on a writer.
mkfifo "$gui_work/fifo.txt"
"$QUORVANE" --view-report "$gui_work/fifo.txt" >>"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
box=$(wait_window "^${TITLE//./\.}\$" 30) || fail "no box for a FIFO: the window waits on it"
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key Return
wait "$program" || fail "exit status $?"

# SIGTERM ends the viewer wherever it stands: here in its open dialog.
"$QUORVANE" --view-report >>"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
wait_window '^Choose diagnostic data to view\.$' 30 >/dev/null || fail "no open dialog"
kill -TERM "$program"
for i in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "SIGTERM did not end the viewer in its dialog"
status=0
wait "$program" || status=$?
((status == 143)) || fail "the viewer ended by SIGTERM with status $status, not 143"
(($(wc -l <"$OPENED") == 3)) || fail "something was opened for a FIFO or after SIGTERM"
echo "PASS: the window's views open in the browser: after a capture, named, picked; a FIFO refused, SIGTERM obeyed"
