#!/usr/bin/env bash
# quorvane-cli on real kernel serial drivers, in a QEMU guest whose FTDI adapter and 16550 are
# wired to logger-sim on this side. One guest boot per group of cases:
#   Captures: complete captures on the USB adapter (with the fall-back to 19200 baud, which the
#             logger must see through the driver) and on the 16550 at the same time; while they
#             run, a second quorvane-cli and a plain open as a non-root user find the port held,
#             and DTR and RTS are up; afterwards the port opens again; --list-ports.
#   Unplug:   the adapter unplugged (device_del) in the middle of a memory stage.
#   PowerCut: a capture onto the guest's own disk (an ext4 image made here), the guest's power
#             cut (the monitor's quit: no shutdown, no sync) the moment quorvane-cli has exited
#             0; the image, read here after the journal's replay that a boot would do, holds
#             the whole report. A copy of it made unsynced just before the cut is lost, as
#             anything that was still in the page cache is.
set -euo pipefail
GROUP=$1 CLI=$2 PROBE=$3 LOGGER_SIM=$4 EXPECTED_REPORT=$5 WORK=$6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$WORK"
TEST_WORK=$WORK
source "$here/../support/common.sh"
# The guest's console shows what went wrong inside it.
fail_details() {
  [[ -f "$WORK/console.log" ]] && { echo "--- guest console" >&2; tail -n 40 "$WORK/console.log" >&2; }
}

files() { for f in "$@"; do printf 'echo "=== FILE %s"; base64 /tmp/%s; echo "=== END"\n' "$f" "$f"; done; }

captures() {
  local usb uart
  start_logger usb --quiet --fast --once --scenario only-19200
  usb=$logger_device
  start_logger uart --quiet --fast --once
  uart=$logger_device
  cat >"$WORK/guest-script.sh" <<SCRIPT
for i in \$(seq 50); do [ -e /dev/ttyUSB0 ] && break; sleep 0.2; done
chmod 666 /dev/ttyUSB0 /dev/ttyS1
quorvane-cli --list-ports > /tmp/ports.txt
quorvane-cli -q -d /dev/ttyUSB0 -o /tmp/usb.txt 2>/tmp/usb.err & usb=\$!
quorvane-cli -q -d /dev/ttyS1 -o /tmp/uart.txt 2>/tmp/uart.err & uart=\$!
# Both captures hold their ports once a reply line is in each report (the header is 46 bytes).
for i in \$(seq 300); do
  [ "\$(wc -c < /tmp/usb.txt)" -gt 46 ] && [ "\$(wc -c < /tmp/uart.txt)" -gt 46 ] && break
  sleep 0.1
done 2>/dev/null
quorvane-cli -q -d /dev/ttyUSB0 -o /tmp/second.txt 2>/tmp/second.err; echo \$? > /tmp/second.status
port-probe /dev/ttyUSB0 --as-nobody > /tmp/nobody.txt
port-probe /dev/ttyUSB0 > /tmp/lines.txt
port-probe /dev/ttyS1 > /tmp/uart-lines.txt
wait \$usb; echo \$? > /tmp/usb.status
wait \$uart; echo \$? > /tmp/uart.status
port-probe /dev/ttyUSB0 --as-nobody > /tmp/nobody-after.txt
$(files ports.txt usb.txt usb.err usb.status uart.txt uart.err uart.status second.status second.err nobody.txt lines.txt uart-lines.txt nobody-after.txt)
SCRIPT
  "$here/guest.sh" run "$WORK" --usb "$usb" --uart "$uart" --script "$WORK/guest-script.sh" \
    "$CLI" "$PROBE" || fail "the guest script failed"
  local got="$WORK/files"
  [[ $(cat "$got/usb.status") == 0 ]] || fail "USB capture: $(cat "$got/usb.err")"
  [[ $(cat "$got/uart.status") == 0 ]] || fail "16550 capture: $(cat "$got/uart.err")"
  "$EXPECTED_REPORT" only-19200 >"$WORK/expected-usb.txt"
  "$EXPECTED_REPORT" normal >"$WORK/expected-uart.txt"
  check_report "$got/usb.txt" "$WORK/expected-usb.txt"
  check_report "$got/uart.txt" "$WORK/expected-uart.txt"
  grep -q $'\tcommand\t...PDAC\t9600' "$WORK/usb.log" || fail "the logger never saw 9600 baud"
  grep -q $'\tcommand\t..0071PDAD4\t19200' "$WORK/usb.log" ||
    fail "the speed change did not reach the logger through ftdi_sio"
  grep -q $'\tcommand\t..0071PDAD4\t9600' "$WORK/uart.log" || fail "16550: not at 9600 baud"
  [[ $(cat "$got/second.status") == 3 ]] || fail "second quorvane-cli: $(cat "$got/second.err")"
  grep -q busy "$got/second.err" || fail "second quorvane-cli: $(cat "$got/second.err")"
  grep -q 'Device or resource busy' "$got/nobody.txt" || fail "nobody's open: $(cat "$got/nobody.txt")"
  grep -q 'DTR=1 RTS=1' "$got/lines.txt" || fail "USB modem lines: $(cat "$got/lines.txt")"
  grep -q 'DTR=1 RTS=1' "$got/uart-lines.txt" || fail "16550 modem lines: $(cat "$got/uart-lines.txt")"
  grep -q 'open: ok' "$got/nobody-after.txt" || fail "after: $(cat "$got/nobody-after.txt")"
  grep -q $'/dev/ttyUSB0\t.*0403:6001' "$got/ports.txt" || fail "ports: $(cat "$got/ports.txt")"
  grep -q $'/dev/ttyS1\t16550A' "$got/ports.txt" || fail "ports: $(cat "$got/ports.txt")"
  ! grep -qE '/dev/ttyS[23]'$'\t' "$got/ports.txt" || fail "placeholders listed: $(cat "$got/ports.txt")"
  echo "PASS: captures, port held, modem lines and port list on ftdi_sio and 8250"
}

unplug() {
  local usb
  start_logger usb --quiet --wire-rate --once
  usb=$logger_device
  cat >"$WORK/guest-script.sh" <<SCRIPT
for i in \$(seq 50); do [ -e /dev/ttyUSB0 ] && break; sleep 0.2; done
quorvane-cli -q -d /dev/ttyUSB0 -o /tmp/usb.txt 2>/tmp/usb.err; echo \$? > /tmp/usb.status
cut -d' ' -f1 /proc/uptime > /tmp/ended.txt
dmesg | grep -m1 'USB disconnect' > /tmp/disconnect.txt
$(files usb.txt usb.err usb.status ended.txt disconnect.txt)
SCRIPT
  # Unplugs the adapter a second into the reply of the first memory stage. The guest may take
  # minutes to get there (the kernel fetched first, KVM tried, then an emulated CPU): never
  # unplug before stage 3, so that a slow start fails as that and not as a wrong unplug.
  (
    for i in $(seq 5000); do
      if grep -q $'\tcommand\t..000300PDADF' "$WORK/usb.log" 2>/dev/null; then
        sleep 1
        echo "device_del us1" | socat - "UNIX-CONNECT:$WORK/monitor.sock" >/dev/null
        exit 0
      fi
      sleep 0.1
    done
  ) &
  test_pids+=($!)
  "$here/guest.sh" run "$WORK" --usb "$usb" --monitor "$WORK/monitor.sock" \
    --script "$WORK/guest-script.sh" "$CLI" || fail "the guest script failed"
  grep -q $'\tcommand\t..000300PDADF' "$WORK/usb.log" || fail "stage 3 never began"
  local got="$WORK/files"
  [[ $(cat "$got/usb.status") == 4 ]] || fail "exit status $(cat "$got/usb.status"): $(cat "$got/usb.err")"
  grep -q 'The connection to the logger was lost' "$got/usb.err" || fail "$(cat "$got/usb.err")"
  local disconnect ended
  disconnect=$(sed -n 's/^\[ *\([0-9.]*\)\].*/\1/p' "$got/disconnect.txt")
  ended=$(cat "$got/ended.txt")
  [[ -n "$disconnect" ]] || fail "the guest saw no USB disconnect"
  awk -v d="$disconnect" -v e="$ended" 'BEGIN { exit !(e - d < 1.0) }' ||
    fail "quorvane-cli ended $ended s after boot, the disconnect was at $disconnect s"
  # Every line that arrived is in the report, in order; the last one may be cut where the
  # adapter went (the report still ends it with CR LF).
  "$EXPECTED_REPORT" normal >"$WORK/expected.txt"
  tail -c +47 "$got/usb.txt" >"$WORK/received.txt"
  local lines
  lines=$(grep -c $'\r$' "$WORK/received.txt" || true)
  ((lines > 1)) || fail "no reply line in the report"
  head -n $((lines - 1)) "$WORK/received.txt" >"$WORK/whole-lines.txt"
  cmp -n "$(stat -c %s "$WORK/whole-lines.txt")" "$WORK/whole-lines.txt" "$WORK/expected.txt" ||
    fail "the report is not what the logger sent"
  local last
  last=$(tail -n 1 "$WORK/received.txt" | tr -d '\r')
  [[ "$(sed -n "${lines}p" "$WORK/expected.txt" | tr -d '\r')" == "$last"* ]] ||
    fail "the last line is not the start of the logger's line: $last"
  echo "PASS: unplugged in stage 3: exit 4 within $(awk -v d="$disconnect" -v e="$ended" 'BEGIN { printf "%.2f", e - d }') s, report kept"
}

power_cut() {
  # e2fsprogs' tools, which a user's PATH may not name.
  PATH=$PATH:/usr/sbin:/sbin
  local usb uart
  start_logger usb --quiet --fast --once
  usb=$logger_device
  start_logger uart --quiet --fast --once
  uart=$logger_device
  local disk="$WORK/disk.img"
  truncate -s 32M "$disk"
  mkfs.ext4 -q -F "$disk" || fail "mkfs.ext4 failed"
  # A capture on the 16550 and, beside it, a collection of one site on the USB adapter (its
  # folder made, its documents and metrics written after the capture).
  cat >"$WORK/guest-script.sh" <<SCRIPT
mkdir -p /mnt && mount -t ext4 /dev/vda /mnt || exit 9
for i in \$(seq 50); do [ -e /dev/ttyUSB0 ] && break; sleep 0.2; done
printf 'site,port\\nBench,/dev/ttyUSB0\\n' > /tmp/sites.csv
quorvane-cli -q -d /dev/ttyS1 -o /mnt/report.txt 2>/tmp/cli.err & cli=\$!
quorvane-cli -q --collect /tmp/sites.csv --into /mnt/fleet --json /mnt/fleet.json \\
  --metrics /mnt/fleet.prom >/tmp/collect.out 2>/tmp/collect.err & collect=\$!
wait \$cli; status=\$?
wait \$collect; collected=\$?
cp /mnt/report.txt /mnt/unsynced.txt
echo "=== CUT \$((status * 16 + collected))"
cat /tmp/cli.err /tmp/collect.err
sleep 600
SCRIPT
  # The power goes as soon as the guest says quorvane-cli has exited, whatever it printed.
  (
    for i in $(seq 60000); do
      if grep -q '^=== CUT' "$WORK/console.log" 2>/dev/null; then
        echo quit | socat - "UNIX-CONNECT:$WORK/monitor.sock" >/dev/null
        exit 0
      fi
      sleep 0.01
    done
  ) &
  test_pids+=($!)
  "$here/guest.sh" run "$WORK" --usb "$usb" --uart "$uart" --disk "$disk" \
    --monitor "$WORK/monitor.sock" --script "$WORK/guest-script.sh" "$CLI" ||
    fail "quorvane-cli in the guest did not exit 0 (capture * 16 + collection: $?)"
  ! grep -q '^=== STATUS' "$WORK/console.log" || fail "the guest ended before its power was cut"
  # What a boot does first: the journal replayed. Then the files as the disk has them.
  e2fsck -fy "$disk" >"$WORK/e2fsck.txt" 2>&1 || (($? < 4)) || fail "e2fsck: $(cat "$WORK/e2fsck.txt")"
  local name
  for name in report.txt unsynced.txt fleet/Bench.txt fleet.json fleet.prom; do
    debugfs -R "cat /$name" "$disk" >"$WORK/disk-${name//\//-}" 2>/dev/null
  done
  local written unsynced site
  written=$(stat -c %s "$WORK/disk-report.txt")
  unsynced=$(stat -c %s "$WORK/disk-unsynced.txt")
  site=$(stat -c %s "$WORK/disk-fleet-Bench.txt")
  echo "on the disk after the cut: report $written bytes, the site's $site, an unsynced copy $unsynced"
  "$EXPECTED_REPORT" normal >"$WORK/expected.txt"
  check_report "$WORK/disk-report.txt" "$WORK/expected.txt"
  check_report "$WORK/disk-fleet-Bench.txt" "$WORK/expected.txt"
  # The documents were written after the report: whatever of them reached the disk calls the
  # site complete, and the report is whole (above).
  local reached=()
  if [[ -s "$WORK/disk-fleet.json" ]]; then
    reached+=(fleet.json)
    grep -q '"outcome": *"complete"' "$WORK/disk-fleet.json" ||
      fail "the document on the disk: $(head -c 300 "$WORK/disk-fleet.json")"
  fi
  if [[ -s "$WORK/disk-fleet.prom" ]]; then
    reached+=(fleet.prom)
    grep -q 'quorvane_site_run_outcome{.*outcome="complete".*} 1' "$WORK/disk-fleet.prom" ||
      fail "the metrics on the disk: $(grep run_outcome "$WORK/disk-fleet.prom")"
  fi
  # Else the cut came too late to lose anything, and the test would prove nothing.
  ((unsynced < written)) || fail "the unsynced copy survived the cut: the power went too late"
  echo "documents that reached the disk before the cut: ${reached[*]:-none}"
  echo "PASS: power cut after exit 0: the capture's and the collection's reports whole on the disk"
}

case $GROUP in
  Captures) captures ;;
  Unplug) unplug ;;
  PowerCut) power_cut ;;
  *) fail "unknown group $GROUP" ;;
esac
