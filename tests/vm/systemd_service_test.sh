#!/usr/bin/env bash
# The scheduled collection under a real systemd: a QEMU guest that boots Debian's systemd (a
# minimal bookworm made once by debootstrap into the VM cache) with the shipped units, the
# sysusers file and quorvane-cli, its 16550 wired to logger-sim on this side. In the guest the
# user is made as the package's postinst makes it, the timer is enabled and listed, and the
# service is started as the timer would start it: a complete capture into
# /var/lib/quorvane/reports by the user quorvane inside the sandbox, and the overview; a
# virtual console, open to all by its permissions, is still no device of the service's. The
# metrics are written in their folder of the service's state, for node_exporter to read. The
# second collection takes its settings from /etc/default/quorvane; its site not complete leaves
# the unit inactive, not failed, with the run's summary in `systemctl status`.
set -euo pipefail
CLI=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3 SOURCE=$4 WORK=$5
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$WORK"
TEST_WORK=$WORK
source "$here/../support/common.sh"
source "$here/systemd_guest.sh"

mkdir -p "$WORK"
root=$(systemd_guest_root)

# What the package installs, from the same files.
install -m 755 "$CLI" "$root/usr/bin/quorvane-cli"
install -m 644 "$SOURCE/resources/systemd/quorvane-collect.service" \
  "$SOURCE/resources/systemd/quorvane-collect.timer" "$root/lib/systemd/system/"
install -D -m 644 "$SOURCE/resources/systemd/quorvane.sysusers" \
  "$root/usr/lib/sysusers.d/quorvane.conf"
install -D -m 644 "$SOURCE/resources/default/quorvane" "$root/etc/default/quorvane"
install -D -m 644 /dev/stdin "$root/etc/quorvane/sites.csv" <<'CSV'
site,port,notes
Bench 16550,/dev/ttyS1,the guest's second UART
CSV

# The guest's test: a unit of its own after boot, which prints what it found and powers off.
cat >"$WORK/guest-test" <<'GUEST'
# As the package's postinst does.
systemd-sysusers quorvane.conf
systemctl daemon-reload
systemctl enable --now quorvane-collect.timer
systemctl list-timers --all --no-pager > /tmp/timers.txt
systemctl start quorvane-collect.service
systemctl show -p Result -p ExecMainStatus -p User quorvane-collect.service > /tmp/result.txt
journalctl -u quorvane-collect.service --no-pager -o cat > /tmp/journal.txt
id quorvane > /tmp/id.txt
stat -c '%U %G %a %n' /dev/ttyS1 /var/lib/quorvane /var/lib/quorvane/reports \
  /var/lib/quorvane/reports/Bench_16550.txt /var/lib/quorvane/overview/index.html \
  /var/lib/quorvane/metrics /var/lib/quorvane/metrics/quorvane.prom > /tmp/owners.txt 2>&1
# The sandbox's devices: a virtual console shares the on-board ports' major number, and even
# one that its permissions open to everybody is no port of the service's.
chmod 666 /dev/tty1
printf 'site,port\nConsole,/dev/tty1\n' >/etc/quorvane/consoles.csv
# Its settings, in the file of the settings; a site not complete is no failure of the unit,
# and `systemctl status` shows the run's summary.
cat >>/etc/default/quorvane <<'SETTINGS'
SITES=/etc/quorvane/consoles.csv
REPORTS=/var/lib/quorvane/consoles
OVERVIEW=/var/lib/quorvane/consoles-overview
METRICS=/var/lib/quorvane/metrics/consoles.prom
RETRIES="--retries 0"
SETTINGS
systemctl start quorvane-collect.service
systemctl show -p Result -p ExecMainStatus quorvane-collect.service > /tmp/console-result.txt
systemctl status --no-pager quorvane-collect.service > /tmp/console-status.txt
journalctl -u quorvane-collect.service --no-pager -o cat > /tmp/console-journal.txt
# The same user outside the sandbox opens it: what refuses it there is the sandbox.
runuser -u quorvane -- /usr/bin/quorvane-cli --collect /etc/quorvane/consoles.csv \
  --into /tmp/outside --retries 0 > /tmp/console-outside.txt 2>&1
files /tmp/timers.txt /tmp/result.txt /tmp/journal.txt /tmp/id.txt /tmp/owners.txt \
  /var/lib/quorvane/reports/Bench_16550.txt /var/lib/quorvane/overview/index.html \
  /var/lib/quorvane/metrics/quorvane.prom /tmp/console-result.txt /tmp/console-journal.txt /tmp/console-outside.txt \
  /tmp/console-status.txt
echo "=== STATUS 0"
systemctl poweroff --force
GUEST
start_logger uart --quiet --fast --once
systemd_guest_boot "$root" "$WORK/guest-test" -chardev "serial,id=c2,path=$logger_device" \
  -device "isa-serial,chardev=c2,index=1"
got="$WORK/files"
grep -qx 'Result=success' "$got/result.txt" || fail "the service: $(cat "$got/result.txt" "$got/journal.txt")"
grep -qx 'ExecMainStatus=0' "$got/result.txt" || fail "the service's exit: $(cat "$got/result.txt")"
grep -q 'quorvane-collect.timer' "$got/timers.txt" || fail "the timer is not listed: $(cat "$got/timers.txt")"
grep -Eq 'groups=.*dialout' "$got/id.txt" || fail "the user: $(cat "$got/id.txt")"
grep -q '^quorvane quorvane 644 /var/lib/quorvane/reports/Bench_16550.txt$' "$got/owners.txt" ||
  fail "the report's owner: $(cat "$got/owners.txt")"
grep -q '^quorvane quorvane 755 /var/lib/quorvane$' "$got/owners.txt" ||
  fail "the state folder: $(cat "$got/owners.txt")"
grep -q "^'Bench 16550' *complete *7/7 " "$got/journal.txt" || fail "the journal: $(cat "$got/journal.txt")"
grep -qx 'ExecMainStatus=4' "$got/console-result.txt" ||
  fail "the console's collection: $(cat "$got/console-result.txt" "$got/console-journal.txt")"
grep -qx 'Result=success' "$got/console-result.txt" ||
  fail "a site not complete failed the unit: $(cat "$got/console-result.txt" "$got/console-status.txt")"
grep -q '1 site: 0 complete, 1 not\.$' "$got/console-status.txt" ||
  fail "systemctl status shows no summary: $(cat "$got/console-status.txt")"
grep -q 'Active: inactive (dead)' "$got/console-status.txt" ||
  fail "systemctl status: $(cat "$got/console-status.txt")"
grep -q "^Console *port not opened .*Permission denied" "$got/console-journal.txt" ||
  fail "a virtual console was let through: $(cat "$got/console-journal.txt")"
grep -q "^Console *logger not answering " "$got/console-outside.txt" ||
  fail "the console outside the sandbox: $(cat "$got/console-outside.txt")"
grep -qi "couldn't\|DeviceAllow" "$got/console-journal.txt" &&
  fail "systemd's words on the devices: $(cat "$got/console-journal.txt")"
"$EXPECTED_REPORT" normal >"$WORK/expected.txt"
check_report "$got/Bench_16550.txt" "$WORK/expected.txt"
grep -q 'report-Bench_16550.txt.html' "$got/index.html" || fail "the overview does not name the report"
grep -q '^quorvane quorvane 755 /var/lib/quorvane/metrics$' "$got/owners.txt" ||
  fail "the metrics folder: $(cat "$got/owners.txt")"
grep -q '^quorvane quorvane 644 /var/lib/quorvane/metrics/quorvane.prom$' "$got/owners.txt" ||
  fail "the metrics: $(cat "$got/owners.txt")"
if [[ -x /usr/bin/promtool ]]; then
  /usr/bin/promtool check metrics <"$got/quorvane.prom" || fail "promtool check metrics"
fi
grep -q '^quorvane_site_run_outcome{site="Bench 16550",outcome="complete"} 1$' "$got/quorvane.prom" ||
  fail "the metrics do not give the site complete: $(cat "$got/quorvane.prom")"
echo "PASS: the scheduled collection under systemd, as the user quorvane in its sandbox (its devices the serial ports alone), its metrics written"
