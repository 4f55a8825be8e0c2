#!/usr/bin/env bash
# Builds the two .debs (quorvane-cli for terminals and collection servers, quorvane for the
# desktop), unpacks them into a throwaway folder and runs the unpacked programs: the version,
# the scheduled collection's command with its settings, and a whole capture against the
# unpacked logger-sim.
set -euo pipefail
BUILD_DIR=$1 EXPECTED_REPORT=$2 TITLE=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/common.sh"
work=$test_work

cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
cli_deb=$(ls "$work"/out/quorvane-cli_*.deb)
window_deb=$(ls "$work"/out/quorvane_*.deb)
[[ $(ls "$work"/out/*.deb | wc -l) == 2 ]] || fail "not two packages: $(ls "$work/out")"
dpkg-deb -f "$cli_deb" Section | grep -qx comm || fail "quorvane-cli's Section is not comm"
dpkg-deb -f "$window_deb" Section | grep -qx x11 || fail "quorvane's Section is not x11"
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
window_depends=$(dpkg-deb -f "$window_deb" Depends)
[[ $cli_depends == *libc6* ]] || fail "no shlibdeps dependencies of quorvane-cli: $cli_depends"
# What the command-line programs link, and nothing else: no Qt, no window system.
leftover=$(tr ',' '\n' <<<"$cli_depends" | sed 's/^ *//; s/ .*//' | grep -vxE 'libc6|libgcc-s1|libstdc\+\+6' || true)
[[ -z "$leftover" ]] || fail "quorvane-cli depends on more than it links: $cli_depends"
[[ $window_depends == *"quorvane-cli (= $(dpkg-deb -f "$cli_deb" Version))"* ]] ||
  fail "quorvane does not depend on this quorvane-cli: $window_depends"
[[ $window_depends == *libqt6widgets6* ]] || fail "quorvane does not depend on Qt: $window_depends"
# The files quorvane held before the split are taken over from an older quorvane.
for field in Breaks Replaces; do
  [[ "$(dpkg-deb -f "$cli_deb" $field)" == "quorvane (<< $(dpkg-deb -f "$cli_deb" Version))" ]] ||
    fail "quorvane-cli's $field: $(dpkg-deb -f "$cli_deb" $field)"
done
# Each file in the package of its role.
dpkg-deb -c "$cli_deb" | awk '{print $6}' >"$work/cli.files"
dpkg-deb -c "$window_deb" | awk '{print $6}' >"$work/window.files"
for file in ./usr/bin/quorvane-cli ./usr/bin/logger-sim ./lib/systemd/system/quorvane-collect.service \
            ./lib/systemd/system/quorvane-collect.timer ./etc/default/quorvane \
            ./usr/share/man/man1/quorvane-cli.1.gz ./usr/share/man/man1/logger-sim.1.gz \
            ./usr/share/doc/quorvane-cli/examples/sites.csv ./usr/share/doc/quorvane-cli/copyright; do
  grep -qxF "$file" "$work/cli.files" || fail "$file is not in quorvane-cli"
done
for file in ./usr/bin/quorvane ./usr/share/applications/quorvane.desktop \
            ./usr/share/man/man1/quorvane.1.gz ./usr/share/doc/quorvane/copyright; do
  grep -qxF "$file" "$work/window.files" || fail "$file is not in quorvane"
done
grep -E 'applications|icons|metainfo|bin/quorvane$' "$work/cli.files" &&
  fail "quorvane-cli holds the window's files"
grep -E 'systemd|etc/|bin/quorvane-cli|logger-sim' "$work/window.files" &&
  fail "quorvane holds the command line's files"
dpkg -x "$cli_deb" "$work/root"
dpkg -x "$window_deb" "$work/root"
bin="$work/root/usr/bin"
for program in quorvane quorvane-cli logger-sim; do [[ -x "$bin/$program" ]] || fail "$program missing"; done
for file in share/applications/quorvane.desktop share/icons/hicolor/16x16/apps/quorvane.png \
            share/icons/hicolor/32x32/apps/quorvane.png share/man/man1/quorvane.1.gz \
            share/man/man1/quorvane-cli.1.gz share/man/man1/logger-sim.1.gz; do
  [[ -f "$work/root/usr/$file" ]] || fail "$file missing"
done
# The rules of the platform: lintian without an error or a warning on either package, the
# AppStream metainfo and every desktop entry valid.
for deb in "$cli_deb" "$window_deb"; do
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log"
    fail "lintian $(basename "$deb")"
  }
  grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian $(basename "$deb"): errors or warnings"
done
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
grep -q '/etc/systemd/' "$work/cli.files" && fail "a unit is enabled by the package"
# The maintainer scripts enable nothing themselves (an enable only comes back for a timer the
# administrator had enabled), start nothing but through deb-systemd-invoke (which starts no
# disabled unit), stop the units on removal and purge their state: what they do is tested
# under systemd by VM.PackageUnderSystemd.
dpkg-deb -e "$cli_deb" "$work/control"
grep -Eq 'systemctl +(--system +)?(enable|start|restart)' "$work/control/postinst" &&
  fail "the postinst enables or starts a unit with systemctl"
grep -q "deb-systemd-helper enable" "$work/control/postinst" &&
  ! grep -q "was-enabled" "$work/control/postinst" && fail "the postinst enables the timer"
grep -q "deb-systemd-invoke stop 'quorvane-collect.service' 'quorvane-collect.timer'" \
  "$work/control/prerm" || fail "the prerm does not stop the units"
grep -q "deb-systemd-helper purge 'quorvane-collect.timer'" "$work/control/postrm" ||
  fail "the postrm does not purge the timer's state"
grep -qx /etc/default/quorvane "$work/control/conffiles" || fail "/etc/default/quorvane is no conffile"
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
[[ -f "$work/root/usr/share/doc/quorvane-cli/examples/sites.csv" ]] || fail "no example sites file"
# The alert rules the monitoring guide gives, as Prometheus reads them.
alerts="$work/root/usr/share/doc/quorvane-cli/examples/quorvane-alerts.yml"
[[ -f "$alerts" ]] || fail "no example alert rules"
if [[ -x /usr/bin/promtool ]]; then
  /usr/bin/promtool check rules "$alerts" || fail "promtool check rules"
fi

# The service's own command, its paths moved below the test's folder, on a sites file of one
# logger: a complete capture, the overview and the metrics in the folder of the state that the
# unit makes (systemd makes it writable under ProtectSystem=strict; here the test makes it).
grep -Eq '^StateDirectory=(.* )?quorvane/metrics( |$)' "$units/quorvane-collect.service" ||
  fail "the metrics folder is not a state folder of the service"
# Sites not complete (exit 4) and a stop (SIGTERM, 143) are no failure of the unit.
grep -qx 'SuccessExitStatus=4 143' "$units/quorvane-collect.service" ||
  fail "the unit fails on sites not complete"
LOGGER_SIM="$bin/logger-sim" start_logger collected --fast --once --quiet
printf 'site,port\nBench logger,%s\n' "$logger_device" >"$work/sites.csv"
# The settings: every one in /etc/default/quorvane, there commented out with its default or an
# example, and none needed but there; uncommented, each example is a valid option. The unit's
# command with the shipped file as it is, then with every example in force but the shard and
# the other options, the paths moved below the test's folder, as systemd expands it.
settings="$work/root/etc/default/quorvane"
grep -Ev '^(#|$)' "$settings" && fail "a setting in force in /etc/default/quorvane"
for name in SITES REPORTS OVERVIEW METRICS JOBS RETRIES SITE_TIME_LIMIT CALL_WINDOW SHARD OPTIONS; do
  grep -q "^#$name=" "$settings" || fail "no setting $name in /etc/default/quorvane"
  grep -Eq "^ExecStart=.*[$]\{?$name\b" "$units/quorvane-collect.service" ||
    fail "the unit does not use $name"
done
grep -qx 'EnvironmentFile=-/etc/default/quorvane' "$units/quorvane-collect.service" ||
  fail "the unit does not read /etc/default/quorvane"
"$here/../support/unit_command.py" "$units/quorvane-collect.service" "$settings" >"$work/command.default"
printf '%s\n' /usr/bin/quorvane-cli --collect /etc/quorvane/sites.csv --into /var/lib/quorvane/reports \
  --html /var/lib/quorvane/overview --metrics /var/lib/quorvane/metrics/quorvane.prom |
  diff - "$work/command.default" || fail "the unit's command with the shipped settings"
sed -e 's/^#//' -e '/^SHARD=/d' -e '/^OPTIONS=/d' -e '/^ /d' -e '/^[A-Z_]*=/!d' \
  -e "s|/etc/quorvane/sites.csv|$work/sites.csv|" -e "s|/var/lib/quorvane|$work/state|" \
  "$settings" >"$work/settings"
grep -q '^RETRIES="--retries 3"$' "$work/settings" || fail "the examples: $(cat "$work/settings")"
mapfile -t command < <("$here/../support/unit_command.py" "$units/quorvane-collect.service" "$work/settings")
command[0]="$bin/quorvane-cli"
[[ " ${command[*]} " == *" --jobs 64 --retries 3 --site-time-limit 20m --call-window 1h "* ]] ||
  fail "the settings are not in the command: ${command[*]}"
mkdir -p "$work/state/metrics"
"${command[@]}" >"$work/collect.out" 2>"$work/collect.err" ||
  { cat "$work/collect.out" "$work/collect.err"; fail "the service's command: exit $?"; }
# The last line of the run on standard output, the journal's last line of it in
# `systemctl status`: the summary.
[[ "$(tail -n1 "$work/collect.out")" == "1 site: 1 complete, 0 not." ]] ||
  fail "the run's last line: $(tail -n1 "$work/collect.out")"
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
echo "PASS: the two .debs unpacked and used"
