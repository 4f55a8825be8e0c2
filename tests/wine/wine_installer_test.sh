#!/usr/bin/env bash
# The Windows installer under Wine: a silent install into Program Files with its Start-menu
# entries (the window program, the same opening the view after its capture, the report view),
# the installed quorvane-cli.exe against logger-sim, a silent uninstall that leaves nothing
# behind.
set -euo pipefail
INSTALLER=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 PREFIX=$4 COM=${5:-10}
source "$(dirname "$0")/../support/wine_env.sh"
source "$(dirname "$0")/../support/gui_session.sh"
ensure_prefix "$PREFIX"
export XDG_CONFIG_HOME="$gui_work/config"

installed="$WINEPREFIX/drive_c/Program Files/Quorvane"
start_menu_entries() { find "$WINEPREFIX/drive_c" -iname 'Quorvane*.lnk' 2>/dev/null; }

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
echo "PASS: installer, installed program and uninstaller under Wine"
