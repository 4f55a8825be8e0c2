#!/usr/bin/env bash
# The Windows installer under Wine: a silent install into Program Files with its Start-menu
# entries (the window program, the same opening the view after its capture, the report view),
# the installed quorvane-cli.exe against logger-sim, a silent uninstall that leaves nothing
# behind: no file, no entry, no key. Then a silent install with /TASK, as a package manager
# would give it, which makes the nightly collection's scheduled task: what the task runs
# collects a logger into the data folder, an upgrade with /S keeps the task, and the uninstall
# removes it and leaves the reports.
set -euo pipefail
INSTALLER=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 PREFIX=$4 COM=${5:-10}
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
export XDG_CONFIG_HOME="$gui_work/config"

installed="$WINEPREFIX/drive_c/Program Files/Quorvane"
start_menu_entries() { find "$WINEPREFIX/drive_c" -iname 'Quorvane*.lnk' 2>/dev/null; }
# The prefix is the test's own: the data a run before left goes first.
data="$WINEPREFIX/drive_c/ProgramData/Quorvane"
rm -rf "$data"

"$WINE" "$INSTALLER" /S || fail "the silent install failed"
wineserver -w
[[ -f "$installed/quorvane.exe" && -f "$installed/quorvane-cli.exe" ]] ||
  fail "not installed: $(ls -R "$WINEPREFIX/drive_c/Program Files" | head -20)"
[[ -f "$installed/Uninstall.exe" ]] || fail "no uninstaller"
[[ -n "$(start_menu_entries)" ]] || fail "no Start-menu entry"
# The three entries, each starting the window program with its own arguments.
for entry in "Quorvane::" "Quorvane (view after capture)::--view" "Quorvane report view::--view-report"; do
  name=${entry%%::*} arguments=${entry#*::}
  link=$(find "$WINEPREFIX/drive_c" -name "$name.lnk" 2>/dev/null | head -n1)
  [[ -n "$link" ]] || fail "no Start-menu entry \"$name\": $(start_menu_entries)"
  [[ -z "$arguments" ]] && continue
  python3 -c 'import sys; link = open(sys.argv[1], "rb").read()
sys.exit(0 if sys.argv[2].encode("utf-16-le") in link else 1)' "$link" "$arguments" ||
    fail "the entry \"$name\" does not start quorvane.exe $arguments"
done

start_logger sim --fast --once --quiet --com "$COM" --wine-prefix "$WINEPREFIX"
"$EXPECTED_REPORT" normal >"$gui_work/expected.txt"
status=0
"$WINE" "C:\\Program Files\\Quorvane\\quorvane-cli.exe" -q -p "$COM" \
  -o "$(windows_path "$gui_work/report.txt")" 2>"$gui_work/cli.err" || status=$?
[[ $status == 0 ]] || fail "the installed quorvane-cli.exe: exit status $status"
check_report "$gui_work/report.txt" "$gui_work/expected.txt"

# The uninstaller copies itself away and returns; the prefix is quiet once it is done.
"$WINE" "C:\\Program Files\\Quorvane\\Uninstall.exe" /S || fail "the silent uninstall failed"
wineserver -w
[[ ! -e "$installed" ]] || fail "left behind: $(ls -la "$installed")"
[[ -z "$(start_menu_entries)" ]] || fail "Start-menu entry left: $(start_menu_entries)"
! grep -qi 'Uninstall\\\\Quorvane' "$WINEPREFIX/system.reg" || fail "the uninstall key is left"
quorvane_keys() { grep -i '^\[Software\\\\Quorvane' "$WINEPREFIX/system.reg" || true; }
[[ -z "$(quorvane_keys)" ]] || fail "registry keys left: $(quorvane_keys)"
tasks="$WINEPREFIX/drive_c/windows/system32/tasks"
task="$tasks/Quorvane nightly collection"
[[ ! -e "$task" ]] || fail "a scheduled task made without /TASK"
[[ ! -e "$data" ]] || fail "a data folder made without /TASK"

"$WINE" "$INSTALLER" /S /TASK || fail "the silent install with /TASK failed"
wineserver -w
[[ -f "$task" ]] || fail "no scheduled task: $(ls "$tasks")"
grep -qi '"ScheduledTask"=dword:00000001' "$WINEPREFIX/system.reg" || fail "the task is not recorded"
definition="$installed/quorvane-collect-task.xml"
[[ -f "$definition" ]] || fail "no task definition beside the programs"
# What the task runs, as Windows would start it, on a sites file of one logger.
mapfile -t action < <(python3 - "$definition" <<'PY'
import sys
import xml.etree.ElementTree as tree
ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
task = tree.fromstring(open(sys.argv[1], encoding="utf-16").read())
assert task.find("t:Triggers/t:CalendarTrigger/t:ScheduleByDay/t:DaysInterval", ns).text == "1"
assert task.find("t:Triggers/t:CalendarTrigger/t:StartBoundary", ns).text.endswith("T02:00:00")
exec_ = task.find("t:Actions/t:Exec", ns)
print(exec_.find("t:Command", ns).text.strip('"'))
for word in exec_.find("t:Arguments", ns).text.split():
    print(word.strip('"'))
PY
)
[[ ${action[0]:-} == 'C:\Program Files\Quorvane\quorvane-cli.exe' ]] || fail "the task runs ${action[*]}"
[[ -d "$data" ]] || fail "no data folder"
printf 'site,port\r\nBench logger,COM%s\r\n' "$COM" >"$data/sites.csv"
start_logger task --fast --once --quiet --com "$COM" --wine-prefix "$WINEPREFIX"
status=0
"$WINE" "${action[@]}" >"$gui_work/task.out" 2>&1 || status=$?
[[ $status == 0 ]] || fail "the task's collection: exit status $status: $(cat "$gui_work/task.out")"
check_report "$data/reports/Bench_logger.txt" "$gui_work/expected.txt"
[[ -f "$data/metrics/quorvane.prom" && -f "$data/overview/index.html" ]] ||
  fail "the task's collection wrote no metrics or overview: $(find "$data")"
# An upgrade as a package manager runs it, /S alone: the old version is uninstalled first, the
# task with it, and made again for the sites file that is there.
"$WINE" "$INSTALLER" /S || fail "the silent install over the installed one failed"
wineserver -w
[[ -f "$task" && -f "$definition" ]] || fail "the upgrade lost the scheduled task: $(ls "$tasks" "$installed")"
"$WINE" "C:\\Program Files\\Quorvane\\Uninstall.exe" /S || fail "the silent uninstall after /TASK failed"
wineserver -w
[[ ! -e "$task" ]] || fail "the scheduled task is left"
[[ ! -e "$installed" ]] || fail "left behind: $(ls -la "$installed")"
[[ -z "$(quorvane_keys)" ]] || fail "registry keys left: $(quorvane_keys)"
[[ -z "$(start_menu_entries)" ]] || fail "Start-menu entry left: $(start_menu_entries)"
check_report "$data/reports/Bench_logger.txt" "$gui_work/expected.txt"
echo "PASS: installer, installed program, scheduled task and uninstaller under Wine"
