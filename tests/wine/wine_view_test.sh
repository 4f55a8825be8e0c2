#!/usr/bin/env bash
# The Windows window program opens the view under Wine: ShellExecuteW hands the page to Wine's
# browser, here a fake one (Wine's browser setting) that records what it is given. After a
# capture with --view, in a folder named outside the ANSI code page, the page it is given is
# the view that quorvane-cli.exe --read writes of the report, byte for byte; --view-report with
# the report named, and with two picked in the open dialog (the overview).
set -euo pipefail
QUORVANE_EXE=$1 CLI_EXE=$2 LOGGER_SIM=$3 PREFIX=$4 ARTIFACTS=$5 COM=$6 ANSWER_EXE=$7 TITLE=$8
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
start_desktop
export XDG_CONFIG_HOME="$gui_work/config" OPENED="$gui_work/opened.txt"
cat >"$gui_work/fake-browser" <<'FAKE'
#!/bin/sh
# A browser that only notes the page it was asked to show.
printf '%s\n' "$@" >>"$OPENED"
FAKE
chmod +x "$gui_work/fake-browser"
# Wine's browser, and the association of .html with it that a Wine with its HTML engine
# registers (the tests' prefixes are made without one).
"$WINE" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$gui_work/fake-browser" /f \
  >/dev/null 2>&1 || fail "cannot set Wine's browser"
"$WINE" reg add 'HKCR\.html' /ve /d htmlfile /f >/dev/null 2>&1 ||
  fail "cannot associate .html"

start_logger sim --fast --once --quiet --com "$COM" --wine-prefix "$WINEPREFIX"
folder="$gui_work/Данные 数据"
mkdir -p "$folder"
"$WINE" "$QUORVANE_EXE" "-p$COM" --view >"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
wait_window '^Save diagnostic data to file\.$' 60 >/dev/null || fail "no save dialog"
"$WINE" "$ANSWER_EXE" "Save diagnostic data to file." "$(windows_path "$folder/report")" \
  >"$gui_work/answer.log" 2>&1 || fail "the save dialog was not answered: $(cat "$gui_work/answer.log")"
dismiss_done_box windows-view-done "$program"
page=$(opened_path 1)
[[ "$page" == "$(realpath "$folder/report.html")" ]] || fail "opened $page, not the view beside the report"
"$WINE" "$CLI_EXE" --read "$(windows_path "$folder/report.txt")" \
  --html "$(windows_path "$gui_work/cli.html")" >/dev/null 2>"$gui_work/cli.err" ||
  fail "quorvane-cli.exe --read: $(cat "$gui_work/cli.err")"
cmp "$page" "$gui_work/cli.html" || fail "the window's view differs from quorvane-cli.exe's"

# --view-report: the view in the user's local application data.
# (timeout: a box nobody dismisses must not keep the test, or the program, running)
timeout 120 "$WINE" "$QUORVANE_EXE" --view-report "$(windows_path "$folder/report.txt")" \
  >>"$gui_work/quorvane.log" 2>&1 || fail "--view-report of the report: exit status $?"
page=$(opened_path 2)
[[ "$page" == *"/AppData/Local/Quorvane/views/"*"_5Creport.txt.html" ]] || fail "opened $page, not in LOCALAPPDATA"
cmp "$page" "$gui_work/cli.html" || fail "--view-report's view differs from quorvane-cli.exe's"

# Two reports picked at once in the open dialog: the overview of both. The dialog is first
# taken to their folder (a folder's name and OK), then given both names, as an operator would.
cp "$folder/report.txt" "$folder/second.txt"
"$WINE" "$QUORVANE_EXE" --view-report >>"$gui_work/quorvane.log" 2>&1 &
program=$!
test_pids+=("$program")
wait_window '^Choose diagnostic data to view\.$' 60 >/dev/null || fail "no open dialog"
screenshot windows-open-dialog
"$WINE" "$ANSWER_EXE" "Choose diagnostic data to view." "$(windows_path "$folder")" \
  >>"$gui_work/answer.log" 2>&1 || fail "the open dialog did not take the folder"
sleep 1
"$WINE" "$ANSWER_EXE" "Choose diagnostic data to view." '"report.txt" "second.txt"' \
  >>"$gui_work/answer.log" 2>&1 || fail "the open dialog was not answered: $(cat "$gui_work/answer.log")"
page=$(opened_path 3)
wait "$program" || fail "exit status $?"
[[ "$(basename "$page")" == index.html ]] || fail "opened $page, not an overview"
grep -q 'second.txt' "$page" || fail "the overview does not show the second report"
(($(ls "$(dirname "$page")" | wc -l) == 3)) || fail "not a page for each report: $(ls "$(dirname "$page")")"
echo "PASS: the Windows window's views open in Wine's browser"
