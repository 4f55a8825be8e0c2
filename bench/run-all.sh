#!/usr/bin/env bash
# Builds the benchmarks (release build) and prints every figure beside its target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
cmake --preset linux -DQUORVANE_BENCH=ON >/dev/null
cmake --build --preset linux -j "$(nproc)" --target exchange_timing_bench capture_bench \
  audit_log_bench parallel_capture_bench report_read_bench overview_bench deep_folders_bench \
  device_server_bench collect_bench report_sync_bench protocol_floor expected-report quorvane-cli \
  logger-sim >/dev/null
bin=build/linux
status=0
echo "== command exchange over a pseudo-terminal (real time, about 20 s)"
"$bin/bench/exchange_timing_bench" || status=1
echo
echo "== audit log, worst case (target: under 5 ms)"
"$bin/bench/audit_log_bench" --benchmark_min_time=0.2 2>/dev/null | grep -E "Benchmark|WorstCase"
echo
echo "== --read over a report of 16,400 captures, 240 MB (about 10 s)"
"$bin/bench/report_read_bench" "$bin/app/quorvane-cli" --captures 16400 || status=1
echo
echo "== --html over a report of 2,050 captures, 30 MB"
"$bin/bench/report_read_bench" "$bin/app/quorvane-cli" --captures 2050 | tail -n 1 || status=1
echo
echo "== --read FOLDER --html OUT over 1,000 reports of ten captures, 146 MB (about 15 s)"
"$bin/bench/overview_bench" "$bin/app/quorvane-cli" || status=1
echo
echo "== --read FOLDER over folders nested 1,000 to 5,000 deep (about 10 s)"
"$bin/bench/deep_folders_bench" "$bin/app/quorvane-cli" || status=1
echo
echo "== the overview of 10,000 reports in headless Chromium (about 40 s, 700 MB of pages)"
/usr/bin/python3 bench/overview_browser_bench.py "$bin/bench/overview_bench" "$bin/app/quorvane-cli" ||
  status=1
echo
echo "== the view of one capture of 512 entries in headless Chromium (about 20 s)"
/usr/bin/python3 bench/view_browser_bench.py "$bin/app/quorvane-cli" || status=1
echo
echo "== the report's sync at the end of a capture, on the build folder's disk (target: under 50 ms)"
"$bin/bench/report_sync_bench" "$bin" || status=1
echo
echo "== complete capture at 9600 baud against logger-sim (about 35 s)"
"$bin/bench/capture_bench" "$bin/app/quorvane-cli" "$bin/tools/logger-sim/logger-sim" || status=1
echo
echo "== complete captures at 9600 baud through ser2net on loopback, RFC 2217 and raw (about 70 s)"
"$bin/bench/device_server_bench" "$bin/app/quorvane-cli" "$bin/tools/logger-sim/logger-sim" ||
  status=1
if [[ $(id -u) == 0 ]]; then
  echo
  echo "== wire-rate captures through ser2net: loopback, 5 +- 2 and 60 +- 30 ms (about 5 min)"
  bench/network_pacing_bench.sh "$bin/app/quorvane-cli" "$bin/tools/logger-sim/logger-sim" \
    "$bin/tests/e2e/expected-report" || status=1
fi
echo
echo "== the overview of 10,000 reports of two captures, every core against one reader (about 30 s)"
"$bin/bench/overview_bench" "$bin/app/quorvane-cli" --reports 10000 --captures 2 --one-reader ||
  status=1
echo
echo "== 500 loggers at wire rate behind ser2net, collected at once (about 75 s)"
"$bin/bench/collect_bench" "$bin/app/quorvane-cli" "$bin/tools/logger-sim/logger-sim" \
  --sites 500 || status=1
echo
echo "== the progress line's estimate against real runs (about 4 minutes)"
/usr/bin/python3 bench/estimate_bench.py "$bin/app/quorvane-cli" "$bin/tools/logger-sim/logger-sim" ||
  status=1
echo
echo "== many captures at once, each against its own logger-sim --fast (about 70 s)"
"$bin/bench/parallel_capture_bench" "$bin/app/quorvane-cli" "$bin/tools/logger-sim/logger-sim" \
  1 16 64 || status=1
if [[ -x build/windows/app/quorvane-cli.exe ]] || cmake --build --preset windows >/dev/null 2>&1; then
  echo
  echo "== quorvane-cli.exe under Wine at 9600 baud against logger-sim (about 40 s)"
  cmake --build --preset linux --target wine_capture_bench >/dev/null
  prefix="$PWD/build/linux/wine-prefix-bench"
  source tests/support/wine_env.sh
  ensure_prefix "$prefix"
  "$bin/bench/wine_capture_bench" "$PWD/build/windows/app/quorvane-cli.exe" \
    "$PWD/$bin/tools/logger-sim/logger-sim" "$prefix" || status=1
  echo
  echo "== quorvane-cli.exe --read under Wine over the same 240 MB (about 25 s)"
  "$bin/bench/report_read_bench" "$PWD/build/windows/app/quorvane-cli.exe" --captures 16400 \
    --wine "$prefix" || status=1
fi
exit $status
