#!/usr/bin/env bash
# quorvane-cli.exe --collect under Wine: a site on a COM port, two through ser2net on loopback
# (RFC 2217 and raw, one in a folder of its own), one that calls in (socat dialling the
# listening port from a logger-sim's line, its registration line first) and one whose device
# server is not there; the reports, the table, the document, the overview and the exit status
# as on Linux.
set -euo pipefail
CLI_EXE=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 PREFIX=$4 COM=$5
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
export XDG_CONFIG_HOME="$gui_work/config"
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"

start_logger on-com --fast --once --quiet --com "$COM" --wine-prefix "$WINEPREFIX"
start_logger by-rfc2217 --fast --once --quiet
start_device_server
rfc2217=$device_server_rfc2217
start_logger by-raw --fast --once --quiet
start_device_server
raw=$device_server_raw
gone="tcp://127.0.0.1:$(free_port)"
start_logger calls-in --fast --once --quiet
calling=$logger_device
listening=$(free_port)
cat >"$gui_work/caller.sh" <<SH
#!/bin/sh
printf 'tank-1\r\n'
exec socat STDIO $calling,raw,echo=0,b9600
SH
chmod +x "$gui_work/caller.sh"
cat >"$gui_work/sites.csv" <<CSV
site,port,folder,id,notes
Bench,COM$COM,,,on the COM port
Weir north,$rfc2217,river,,RFC 2217
Weir south,$raw,river,,raw TCP
Pump 3,$gone,,,not there
Tank,listen://127.0.0.1:$listening,,tank-1,calls in
CSV
# The router dials until the collection listens.
socat "TCP:127.0.0.1:$listening,retry=60,interval=0.5" EXEC:"$gui_work/caller.sh" \
  >"$test_work/caller.out" 2>"$test_work/caller.err" &
test_pids+=("$!")
status=0
"$WINE" "$CLI_EXE" --collect "$(windows_path "$gui_work/sites.csv")" \
  --into "$(windows_path "$gui_work/reports")" --retries 0 --call-window 2m \
  --json "$(windows_path "$gui_work/collection.json")" --html "$(windows_path "$gui_work/overview")" \
  >"$gui_work/collect.out" 2>"$gui_work/collect.err" || status=$?
[[ $status == 4 ]] || fail "exit status $status, not 4: $(cat "$gui_work/collect.out" "$gui_work/collect.err")"
for report in Bench.txt river/Weir_north.txt river/Weir_south.txt Tank.txt; do
  check_report "$gui_work/reports/$report" "$gui_work/expected.txt"
done
tr -d '\r' <"$gui_work/collect.out" >"$gui_work/table.txt"
grep -q "^'Pump 3' *port not opened " "$gui_work/table.txt" || fail "table: $(cat "$gui_work/table.txt")"
grep -qx '5 sites: 4 complete, 1 not.' "$gui_work/table.txt" || fail "summary: $(cat "$gui_work/table.txt")"
jq -e '[.sites[] | .outcome] == ["complete", "complete", "complete", "port not opened", "complete"]' \
  "$gui_work/collection.json" >/dev/null || fail "document: $(cat "$gui_work/collection.json")"
jq -e --arg raw "$raw" '.sites[2].device == $raw and .sites[2].record.outcome.result == "complete"' \
  "$gui_work/collection.json" >/dev/null || fail "the raw site's record"
for page in report-Bench.txt.html report-river_Weir_north.txt.html; do
  grep -qF "$page" "$gui_work/overview/index.html" || fail "the overview does not list $page"
done
echo "PASS: a collection under Wine"
