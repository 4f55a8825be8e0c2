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
grep -q "Could not open com port. May be in use by another application." "$gui_work/cli.err" ||
  fail "missing port: $(cat "$gui_work/cli.err")"
echo "PASS: quorvane-cli.exe under Wine"
