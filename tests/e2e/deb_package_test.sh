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

LOGGER_SIM="$bin/logger-sim" start_logger sim --fast --once --quiet
"$bin/quorvane-cli" -q -d "$logger_device" -o "$work/report.txt" ||
  fail "capture with the unpacked programs: exit $?"
"$EXPECTED_REPORT" normal >"$work/expected.txt"
check_report "$work/report.txt" "$work/expected.txt"
echo "PASS: .deb unpacked and used"
