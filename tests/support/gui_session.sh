# Helpers for the window-program tests: a private X server with a window manager, window
# lookups and screenshots, on top of common.sh. Sourced by the test scripts.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
gui_work=$test_work

# A failure on a display also lists the windows there and keeps a screenshot; every log the
# test wrote is shown.
fail_details() {
  if [[ -n "${DISPLAY:-}" ]]; then
    echo "windows on the screen:" >&2
    xdotool search --name '.' 2>/dev/null | while read -r id; do
      echo "  $id $(xdotool getwindowname "$id" 2>/dev/null)" >&2
    done
    screenshot "failure-$(basename "$0" .sh)"
  fi
  local log
  for log in "$gui_work"/*.log "$gui_work"/*.err; do
    [[ -s "$log" ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
}

# Starts Xvfb on a free display and openbox on it; exports DISPLAY.
start_desktop() {
  exec 3>"$gui_work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$gui_work/xvfb.log" 2>&1 &
  test_pids+=($!)
  exec 3>&-
  local i
  for i in $(seq 100); do [[ -s "$gui_work/display" ]] && break; sleep 0.1; done
  [[ -s "$gui_work/display" ]] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$gui_work/display")"
  xsetroot -solid "#3a6ea5" 2>/dev/null || true
  openbox >"$gui_work/openbox.log" 2>&1 &
  test_pids+=($!)
  # The window manager is up once it has announced itself on the root window.
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "openbox did not start"
}

# Waits up to $2 seconds for a window whose title matches the regular expression $1.
wait_window() {
  local pattern=$1 seconds=${2:-60} id i
  for i in $(seq $((seconds * 5))); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# Waits up to $2 seconds until logger-sim has been sent at least $1 commands.
wait_for_commands() {
  local count=$1 seconds=${2:-60} i
  for i in $(seq $((seconds * 10))); do
    (($(grep -c $'\tcommand\t' "$gui_work/sim.log" 2>/dev/null || true) >= count)) && return 0
    sleep 0.1
  done
  return 1
}

screenshot() {
  mkdir -p "$ARTIFACTS"
  xwd -root -silent | convert xwd:- png:"$ARTIFACTS/$1.png" 2>/dev/null || true
}

# Types a file name into the save dialog and accepts it, once the dialog has the focus. On a
# loaded machine xdotool can lose a character outside the keymap (it types those by remapping a
# spare key); the dialog then says the folder does not exist: dismiss that and type again.
answer_save_dialog() { answer_file_dialog "$1" "$2" 'Save diagnostic data to file.'; }

# The same for any file dialog, titled $3.
answer_file_dialog() {
  local dialog=$1 name=$2 title=$3 attempt i pattern
  pattern="^${title//./\\.}\$"
  for attempt in 1 2 3; do
    for i in $(seq 50); do
      xdotool windowactivate --sync "$dialog" 2>/dev/null || true
      [[ "$(xdotool getactivewindow 2>/dev/null)" == "$dialog" ]] && break
      sleep 0.1
    done
    xdotool key --clearmodifiers End shift+Home BackSpace
    xdotool type --delay 60 "$name"
    xdotool key Return
    for i in $(seq 30); do
      xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || return 0
      sleep 0.1
    done
    xdotool key Return  # the dialog's complaint, titled as the dialog itself
    for i in $(seq 30); do
      (($(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | wc -l) <= 1)) && break
      sleep 0.1
    done
  done
  fail "the dialog '$title' did not take $name"
}

# The operator closes the window while stages run (after the second command): the window
# must stay, and the capture go on to the next stage and to its end.
close_during_capture() {
  local main=$1 name
  name=$(xdotool getwindowname "$main")
  wait_for_commands 2 60 || fail "the capture did not reach stage 2"
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
  wait_for_commands 3 60 || fail "the capture did not go on to stage 3 after the close"
  xdotool search --name "$name" >/dev/null || fail "the window went away while the capture ran"
}

# Waits for the "Done." box (titled with the application title alone), keeps a screenshot
# named $1, dismisses it, and waits for the program $2 to end by itself.
dismiss_done_box() {
  local shot=$1 program=$2 box i
  box=$(wait_window "^${TITLE//./\\.}\$" 90) || fail "no Done. box"
  screenshot "$shot"
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key Return
  for i in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$program" 2>/dev/null && fail "the program did not end after Done."
  return 0
}

# The page that the n-th open of a fake browser named, as a real path: the browser notes each
# file: URL it is given as a line of $OPENED.
opened_path() {
  local n=$1 i
  for i in $(seq 150); do
    (($(wc -l <"$OPENED" 2>/dev/null || echo 0) >= n)) && break
    sleep 0.2
  done
  (($(wc -l <"$OPENED" 2>/dev/null || echo 0) >= n)) || fail "nothing was opened (open $n)"
  sed -n "${n}p" "$OPENED" | python3 -c '
import os, sys, urllib.parse
url = sys.stdin.read().strip()
if not url.startswith("file://"):
    sys.exit("not a file URL: " + url)
print(os.path.realpath(urllib.parse.unquote(url[len("file://"):])))'
}
