#!/usr/bin/env bash
# Builds the .deb, unpacks it into a throwaway folder and runs the unpacked programs: the
# version, and a whole capture against the unpacked logger-sim.
set -euo pipefail
BUILD_DIR=$1 EXPECTED_REPORT=$2 TITLE=$3
source "$(dirname "$0")/../support/common.sh"
work=$test_work

cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/quorvane_*.deb)
dpkg-deb -f "$deb" Section | grep -qx comm || fail "Section is not comm"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no shlibdeps dependencies"
dpkg -x "$deb" "$work/root"
bin="$work/root/usr/bin"
for program in quorvane quorvane-cli logger-sim; do [[ -x "$bin/$program" ]] || fail "$program missing"; done
for file in share/applications/quorvane.desktop share/icons/hicolor/16x16/apps/quorvane.png \
            share/icons/hicolor/32x32/apps/quorvane.png share/man/man1/quorvane.1.gz \
            share/man/man1/quorvane-cli.1.gz share/man/man1/logger-sim.1.gz; do
  [[ -f "$work/root/usr/$file" ]] || fail "$file missing"
done
# The rules of the platform: lintian without an error or a warning, the AppStream metainfo
# and every desktop entry valid.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log"
  fail "lintian"
}
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian: errors or warnings"
metainfo=$(ls "$work"/root/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstream metainfo"
for entry in "$work"/root/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop entry $entry"
done
grep -qx 'Exec=quorvane --view-report %F' "$work/root/usr/share/applications/quorvane-view.desktop" ||
  fail "no report view entry"
"$bin/quorvane-cli" --version | grep -qF "$TITLE" || fail "version"

# The scheduled collection: the service and the timer pass systemd's own check (the unit's
# programs and man page found where the package puts them), the timer is enabled nowhere, the
# service's sandbox scores as systemd rates it, and the user it runs as is made as described.
units="$work/root/lib/systemd/system"
for unit in quorvane-collect.service quorvane-collect.timer; do
  [[ -f "$units/$unit" ]] || fail "$unit missing"
done
mkdir -p "$work/verify"
sed "s|/usr/bin/quorvane-cli|$bin/quorvane-cli|" "$units/quorvane-collect.service" \
  >"$work/verify/quorvane-collect.service"
cp "$units/quorvane-collect.timer" "$work/verify/"
MANPATH="$work/root/usr/share/man" systemd-analyze verify \
  "$work/verify/quorvane-collect.service" "$work/verify/quorvane-collect.timer" \
  >"$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "systemd-analyze verify"; }
[[ -s "$work/verify.log" ]] && { cat "$work/verify.log"; fail "systemd-analyze verify said something"; }
dpkg-deb -c "$deb" | grep -q '/etc/systemd/' && fail "a unit is enabled by the package"
dpkg-deb -e "$deb" "$work/control"
grep -Eq 'systemctl.*(enable|start)|deb-systemd-helper' "$work/control/postinst" &&
  fail "the postinst enables or starts a unit"
exposure=$(systemd-analyze security --offline=yes "$work/verify/quorvane-collect.service" 2>&1 |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[[ -n "$exposure" ]] || fail "no exposure level from systemd-analyze security"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure level $exposure above 2.0"
echo "the service's exposure level: $exposure"
mkdir -p "$work/root/etc"
systemd-sysusers --root="$work/root" >"$work/sysusers.log" 2>&1 ||
  { cat "$work/sysusers.log"; fail "systemd-sysusers"; }
grep -q '^quorvane:x:[0-9]*:[0-9]*:Quorvane collection:/var/lib/quorvane:/usr/sbin/nologin$' \
  "$work/root/etc/passwd" || fail "no system user quorvane"
grep -Eq '^dialout:x:[0-9]+:(.*,)?quorvane(,.*)?$' "$work/root/etc/group" ||
  fail "quorvane is not in dialout"
[[ -f "$work/root/usr/share/doc/quorvane/examples/sites.csv" ]] || fail "no example sites file"
# The alert rules the monitoring guide gives, as Prometheus reads them.
alerts="$work/root/usr/share/doc/quorvane/examples/quorvane-alerts.yml"
[[ -f "$alerts" ]] || fail "no example alert rules"
if [[ -x /usr/bin/promtool ]]; then
  /usr/bin/promtool check rules "$alerts" || fail "promtool check rules"
fi

# The service's own command, its paths moved below the test's folder, on a sites file of one
# logger: a complete capture, the overview and the metrics in the folder of the state that the
# unit makes (systemd makes it writable under ProtectSystem=strict; here the test makes it).
grep -Eq '^StateDirectory=(.* )?quorvane/metrics( |$)' "$units/quorvane-collect.service" ||
  fail "the metrics folder is not a state folder of the service"
LOGGER_SIM="$bin/logger-sim" start_logger collected --fast --once --quiet
printf 'site,port\nBench logger,%s\n' "$logger_device" >"$work/sites.csv"
command=$(sed -n 's/^ExecStart=//p' "$units/quorvane-collect.service")
command=${command//\/usr\/bin\//$bin/}
command=${command//\/etc\/quorvane\/sites.csv/$work/sites.csv}
command=${command//\/var\/lib\/quorvane/$work/state}
mkdir -p "$work/state/metrics"
# shellcheck disable=SC2086 # the unit's command line is split as systemd splits it
$command >"$work/collect.out" 2>"$work/collect.err" ||
  { cat "$work/collect.out" "$work/collect.err"; fail "the service's command: exit $?"; }
"$EXPECTED_REPORT" normal >"$work/expected.txt"
check_report "$work/state/reports/Bench_logger.txt" "$work/expected.txt"
grep -q 'report-Bench_logger.txt.html' "$work/state/overview/index.html" ||
  fail "the service's overview does not name the report"
metrics="$work/state/metrics/quorvane.prom"
[[ -f "$metrics" ]] || fail "the service wrote no metrics"
if [[ -x /usr/bin/promtool ]]; then
  /usr/bin/promtool check metrics <"$metrics" || fail "promtool check metrics"
fi
# What the alert rules ask for, of this site.
grep -q '^quorvane_site_last_complete_capture_timestamp_seconds{site="Bench logger"} [1-9]' \
  "$metrics" || fail "the metrics give no complete capture of the site"
grep -q '^quorvane_site_findings{site="Bench logger",code="full"} 0$' "$metrics" ||
  fail "the metrics give no count of the finding full"

LOGGER_SIM="$bin/logger-sim" start_logger sim --fast --once --quiet
"$bin/quorvane-cli" -q -d "$logger_device" -o "$work/report.txt" ||
  fail "capture with the unpacked programs: exit $?"
"$EXPECTED_REPORT" normal >"$work/expected.txt"
check_report "$work/report.txt" "$work/expected.txt"
echo "PASS: .deb unpacked and used"
