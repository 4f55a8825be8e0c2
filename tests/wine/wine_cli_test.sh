#!/usr/bin/env bash
# quorvane-cli.exe under Wine against logger-sim, through a dosdevices/com<n> link.
set -euo pipefail
CLI_EXE=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 PREFIX=$4 COM=${5:-6} LINUX_CLI=${6:-}
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
export XDG_CONFIG_HOME="$gui_work/config"
start_logger sim --fast --once --quiet --com "$COM" --wine-prefix "$WINEPREFIX"
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"
# A folder named outside any Western code page: the report and the record must land in it.
folder="$gui_work/Отчёты 报告"
mkdir -p "$folder"
# A report, record or page named as Windows names a device (COM7.txt is the port COM7, in any
# folder and with any extension) is refused before anything is opened: exit 2, not a byte down
# the logger's line, no file made. The logger's own port first.
refused="$gui_work/refused"
mkdir -p "$refused"
for name in "com$COM.txt" NUL.txt lpt1 'COM²' 'Aux .log' 'nul/report.txt'; do
  status=0
  "$WINE" "$CLI_EXE" -p "$COM" -o "$(windows_path "$refused/$name")" \
    >"$gui_work/refused.out" 2>"$gui_work/refused.err" || status=$?
  [[ $status == 2 ]] || fail "$name: exit status $status: $(cat "$gui_work/refused.err")"
  grep -q "is a device on Windows, with any extension and in any folder: not a file" \
    "$gui_work/refused.err" || fail "$name: $(cat "$gui_work/refused.err")"
  head -n1 "$gui_work/refused.err" | grep -q '^Could not open the report file\.' ||
    fail "$name: the report's refusal comes first: $(cat "$gui_work/refused.err")"
done
for option in --json --html; do
  status=0
  "$WINE" "$CLI_EXE" -p "$COM" -o "$(windows_path "$refused/report.txt")" \
    "$option" "$(windows_path "$refused/CON.out")" 2>"$gui_work/refused.err" || status=$?
  [[ $status == 2 ]] || fail "$option CON.out: exit status $status"
  grep -q "CON is a device on Windows" "$gui_work/refused.err" ||
    fail "$option CON.out: $(cat "$gui_work/refused.err")"
done
[[ -z "$(ls -A "$refused")" ]] || fail "files made for refused names: $(ls -A "$refused")"
! grep -q $'\tcommand\t' "$gui_work/sim.log" 2>/dev/null ||
  fail "a refused report's capture sent the logger a request"

status=0
"$WINE" "$CLI_EXE" -p "$COM" -o "$(windows_path "$folder/report.txt")" \
  --json "$(windows_path "$folder/record.json")" --html "$(windows_path "$folder/view.html")" \
  >"$gui_work/cli.out" 2>"$gui_work/cli.err" || status=$?
[[ $status == 0 ]] || fail "exit status $status: $(cat "$gui_work/cli.err")"
[[ "$(tr -d '\r' <"$gui_work/cli.out")" == "Done." ]] || fail "stdout: $(cat "$gui_work/cli.out")"
check_report "$folder/report.txt" "$gui_work/expected.txt"
jq -e '.outcome.result == "complete"' "$folder/record.json" >/dev/null ||
  fail "no complete record in the folder"
# --read takes such a name too.
"$WINE" "$CLI_EXE" --read "$(windows_path "$folder/report.txt")" --csv >"$gui_work/read.csv" ||
  fail "--read of the report in the folder failed"
[[ $(wc -l <"$gui_work/read.csv") -gt 10 ]] || fail "--read gave $(cat "$gui_work/read.csv")"
# The view: the same report gives the same page, byte for byte, on Windows and on Linux.
[[ -s "$folder/view.html" ]] || fail "no view after the capture"
if [[ -n "$LINUX_CLI" ]]; then
  "$LINUX_CLI" --read "$folder/report.txt" --html "$gui_work/linux-view.html" ||
    fail "--html on Linux"
  cmp "$folder/view.html" "$gui_work/linux-view.html" || fail "the views differ"
  "$WINE" "$CLI_EXE" --read "$(windows_path "$folder/report.txt")" \
    --html "$(windows_path "$gui_work/windows-view.html")" || fail "--read --html under Wine"
  cmp "$gui_work/windows-view.html" "$gui_work/linux-view.html" || fail "the --read views differ"
  # The overview of a folder: the index and every page the same bytes on both systems.
  fleet="$gui_work/fleet"
  mkdir -p "$fleet/Участок 4" "$fleet/site7/deep"
  cp "$folder/report.txt" "$fleet/Участок 4/logger-a.txt"
  cp "$folder/report.txt" "$fleet/site7/deep/logger-b.txt"
  head -c 3000 "$folder/report.txt" >"$fleet/site7/cut-short.txt"
  printf 'no report\r\n' >"$fleet/notes.txt"
  "$LINUX_CLI" --read "$fleet" --html "$gui_work/linux-overview" || fail "the overview on Linux"
  "$WINE" "$CLI_EXE" --read "$(windows_path "$fleet")" \
    --html "$(windows_path "$gui_work/windows-overview")" || fail "the overview under Wine"
  [[ $(ls "$gui_work/linux-overview" | wc -l) == 4 ]] || fail "not an index and 3 pages"
  diff -r "$gui_work/linux-overview" "$gui_work/windows-overview" >/dev/null ||
    fail "the overviews differ: $(diff -rq "$gui_work/linux-overview" "$gui_work/windows-overview")"
fi

# A port that does not exist: the error text and exit status 3.
status=0
"$WINE" "$CLI_EXE" -p 199 -o "$(windows_path "$gui_work/other.txt")" 2>"$gui_work/cli.err" ||
  status=$?
[[ $status == 3 ]] || fail "missing port: exit status $status"
# What happened first, with the port; the window's sentence is the window's.
head -n1 "$gui_work/cli.err" | grep -q 'COM199' ||
  fail "missing port, the first line: $(cat "$gui_work/cli.err")"
! grep -q "May be in use by another application" "$gui_work/cli.err" ||
  fail "missing port: $(cat "$gui_work/cli.err")"
# No port named: none is taken for granted.
status=0
"$WINE" "$CLI_EXE" -o "$(windows_path "$gui_work/unnamed.txt")" 2>"$gui_work/cli.err" ||
  status=$?
[[ $status == 1 ]] || fail "no port named: exit status $status"
grep -q "no port named" "$gui_work/cli.err" || fail "no port named: $(cat "$gui_work/cli.err")"
[[ ! -e "$gui_work/unnamed.txt" ]] || fail "no port named: a report was made"
echo "PASS: quorvane-cli.exe under Wine"
