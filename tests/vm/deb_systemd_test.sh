#!/usr/bin/env bash
# The package quorvane-cli through its life under a real systemd, as an operator lives it on a
# minimal Debian 12 (tests/vm/systemd_guest.sh): installed with dpkg alone (what it links is
# all it needs), nothing enabled or started; the timer enabled and a collection run; the states
# the unit ends in (a site not complete, a stop, a refused sites file); an upgrade, which
# restarts the timer and keeps the administrator's files; a removal during a collection, which
# stops both units and leaves nothing failed; a reinstall, which brings the collection back as
# it was; a purge, which leaves nothing of it in /etc/systemd. The reports stay throughout.
set -euo pipefail
BUILD_DIR=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 WORK=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$WORK"
TEST_WORK=$WORK
source "$here/../support/common.sh"
source "$here/systemd_guest.sh"

mkdir -p "$WORK"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; fail "cpack"; }
root=$(systemd_guest_root)
cp "$WORK"/out/quorvane-cli_*.deb "$root/root/quorvane-cli.deb"

cat >"$WORK/guest-test" <<'GUEST'
out=/tmp/out
mkdir -p $out
state() {
  {
    echo "== $1"
    echo "enabled: $(systemctl is-enabled quorvane-collect.timer 2>/dev/null)"
    echo "active: $(systemctl is-active quorvane-collect.timer 2>/dev/null)"
    echo "failed: $(systemctl --failed --no-legend --plain | tr '\n' ' ')"
    echo "etc: $(find /etc/systemd -iname '*quorvane*' | sort | tr '\n' ' ')"
    echo "recorded: $(find /var/lib/systemd/deb-systemd-helper-enabled -iname '*quorvane*' | sort | tr '\n' ' ')"
    echo "collecting: $(grep -lx quorvane-cli /proc/[0-9]*/comm 2>/dev/null | wc -l)"
    echo "reports: $(ls /var/lib/quorvane/reports 2>&1 | tr '\n' ' ')"
  } >>$out/states.txt
}
result() { systemctl show -p Result -p ExecMainStatus quorvane-collect.service >$out/$1.txt; }
# A collection that waits for a site that calls in, for the stops.
collect_callers() {
  cp /etc/default/quorvane /tmp/default.saved
  printf '%s\n' SITES=/etc/quorvane/callers.csv REPORTS=/var/lib/quorvane/callers \
    OVERVIEW=/var/lib/quorvane/callers-overview METRICS=/var/lib/quorvane/metrics/callers.prom \
    >>/etc/default/quorvane
  systemctl start --no-block quorvane-collect.service
  for i in $(seq 100); do
    [ "$(systemctl show -p SubState --value quorvane-collect.service)" = start ] && break
    sleep 0.1
  done
  sleep 2
  cp /tmp/default.saved /etc/default/quorvane
}
printf 'site,port\nCaller,listen://127.0.0.1:4100\n' >/tmp/callers.csv

dpkg -i /root/quorvane-cli.deb >$out/dpkg.txt 2>&1 || echo "dpkg -i: exit $?" >>$out/states.txt
state installed
mkdir -p /etc/quorvane
cp /tmp/callers.csv /etc/quorvane/callers.csv
printf 'site,port\nBench 16550,/dev/ttyS1\n' >/etc/quorvane/sites.csv
systemctl enable --now quorvane-collect.timer
state enabled
systemctl start quorvane-collect.service
result complete
systemctl status --no-pager quorvane-collect.service >$out/complete-status.txt
cp /var/lib/quorvane/reports/Bench_16550.txt $out/complete-report.txt
# The logger is gone: its site is not complete, and the unit not failed for it.
systemctl start quorvane-collect.service
result incomplete
systemctl status --no-pager quorvane-collect.service >$out/incomplete-status.txt
collect_callers
systemctl stop quorvane-collect.service
result stopped
cp /etc/default/quorvane /tmp/default.saved
echo SITES=/etc/quorvane/missing.csv >>/etc/default/quorvane
systemctl start quorvane-collect.service
result refused
systemctl --failed --no-legend --plain >$out/refused-failed.txt
systemctl reset-failed quorvane-collect.service
cp /tmp/default.saved /etc/default/quorvane

# The administrator's own files, from here on.
echo 'Office bench,/dev/ttyS2' >>/etc/quorvane/sites.csv
echo 'RETRIES="--retries 0"' >>/etc/default/quorvane
cp /etc/quorvane/sites.csv $out/sites-changed.csv
cp /etc/default/quorvane $out/default-changed
before=$(systemctl show -p ActiveEnterTimestampMonotonic --value quorvane-collect.timer)
dpkg -i /root/quorvane-cli.deb >>$out/dpkg.txt 2>&1 || echo "dpkg -i again: exit $?" >>$out/states.txt
after=$(systemctl show -p ActiveEnterTimestampMonotonic --value quorvane-collect.timer)
[ "$before" != "$after" ] && [ "$after" != 0 ] && echo "timer restarted" >$out/upgrade.txt
state upgraded
cp /etc/quorvane/sites.csv $out/sites-upgraded.csv
cp /etc/default/quorvane $out/default-upgraded

collect_callers
state collecting
dpkg -r quorvane-cli >>$out/dpkg.txt 2>&1 || echo "dpkg -r: exit $?" >>$out/states.txt
state removed
dpkg -i /root/quorvane-cli.deb >>$out/dpkg.txt 2>&1 || echo "dpkg -i after -r: exit $?" >>$out/states.txt
state reinstalled
cp /etc/quorvane/sites.csv $out/sites-reinstalled.csv
cp /etc/default/quorvane $out/default-reinstalled
dpkg -r quorvane-cli >>$out/dpkg.txt 2>&1 || echo "dpkg -r again: exit $?" >>$out/states.txt
dpkg --purge quorvane-cli >>$out/dpkg.txt 2>&1 || echo "dpkg --purge: exit $?" >>$out/states.txt
state purged
ls /etc/default/quorvane /etc/quorvane/sites.csv >$out/purged-files.txt 2>&1
journalctl --no-pager -o cat -u quorvane-collect.service -u quorvane-collect.timer >$out/journal.txt
files $out/*
echo "=== STATUS 0"
systemctl poweroff --force
GUEST

start_logger uart --quiet --fast --once
systemd_guest_boot "$root" "$WORK/guest-test" -chardev "serial,id=c2,path=$logger_device" \
  -device "isa-serial,chardev=c2,index=1"
got="$WORK/files"
states="$got/states.txt"
[[ -f "$states" ]] || fail "the guest wrote no states"
# The lines of one state, its heading taken off.
state_of() { sed -n "/^== $1\$/,/^== /p" "$states" | grep -v '^== '; }
expect_state() {
  local name=$1 line
  shift
  for line in "$@"; do
    state_of "$name" | grep -qxF "$line" ||
      fail "after \"$name\", not \"$line\": $(state_of "$name"; cat "$got/dpkg.txt")"
  done
}
grep -q 'exit' "$states" && fail "dpkg: $(grep exit "$states"; cat "$got/dpkg.txt")"
expect_state installed "enabled: disabled" "active: inactive" "failed: " "etc: " "collecting: 0"
expect_state enabled "enabled: enabled" "active: active"
grep -qx 'Result=success' "$got/complete.txt" && grep -qx 'ExecMainStatus=0' "$got/complete.txt" ||
  fail "the collection: $(cat "$got/complete.txt" "$got/complete-status.txt")"
grep -q '1 site: 1 complete, 0 not\.$' "$got/complete-status.txt" ||
  fail "systemctl status shows no summary: $(cat "$got/complete-status.txt")"
"$EXPECTED_REPORT" normal >"$WORK/expected.txt"
check_report "$got/complete-report.txt" "$WORK/expected.txt"
grep -qx 'Result=success' "$got/incomplete.txt" && grep -qx 'ExecMainStatus=4' "$got/incomplete.txt" ||
  fail "a site not complete: $(cat "$got/incomplete.txt" "$got/incomplete-status.txt")"
grep -q '1 site: 0 complete, 1 not\.$' "$got/incomplete-status.txt" ||
  fail "systemctl status shows no summary: $(cat "$got/incomplete-status.txt")"
grep -qx 'Result=success' "$got/stopped.txt" && grep -qx 'ExecMainStatus=143' "$got/stopped.txt" ||
  fail "a collection stopped: $(cat "$got/stopped.txt")"
grep -qx 'Result=exit-code' "$got/refused.txt" && grep -qx 'ExecMainStatus=1' "$got/refused.txt" ||
  fail "a refused sites file: $(cat "$got/refused.txt")"
grep -q '^quorvane-collect.service ' "$got/refused-failed.txt" ||
  fail "a refused sites file is not failed: $(cat "$got/refused-failed.txt")"
grep -qx 'timer restarted' "$got/upgrade.txt" 2>/dev/null || fail "the upgrade did not restart the timer"
expect_state upgraded "enabled: enabled" "active: active" "failed: "
for when in upgraded reinstalled; do
  cmp "$got/sites-changed.csv" "$got/sites-$when.csv" || fail "the sites file changed when $when"
  cmp "$got/default-changed" "$got/default-$when" || fail "/etc/default/quorvane changed when $when"
done
expect_state collecting "collecting: 1"
expect_state removed "active: inactive" "failed: " "collecting: 0" "reports: Bench_16550.txt "
expect_state reinstalled "enabled: enabled" "active: active" "failed: "
expect_state purged "failed: " "etc: " "recorded: " "collecting: 0" "reports: Bench_16550.txt "
grep -q '/etc/default/quorvane.*No such file' "$got/purged-files.txt" ||
  fail "the settings outlived the purge: $(cat "$got/purged-files.txt")"
grep -qx '/etc/quorvane/sites.csv' "$got/purged-files.txt" ||
  fail "the purge took the administrator's sites file: $(cat "$got/purged-files.txt")"
echo "PASS: quorvane-cli installed, enabled, run, upgraded, removed, reinstalled and purged under systemd"
