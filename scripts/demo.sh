#!/usr/bin/env bash
# The demo: installs what it needs that is missing (the groups build and demo of install-deps,
# not the tests' world), builds, starts logger-sim on a pseudo-terminal as COM4 and runs a real
# capture against it (the window program when a display is available, quorvane-cli otherwise).
# Prints the report's path and its audit section, writes the report's view beside it and prints
# its path; with a display and a browser the view opens there.
#   --fast   the simulated logger replies at once instead of at 9600 baud
#   --cli    use quorvane-cli even when a display is available
set -euo pipefail
cd "$(dirname "$0")/.."

pace=--wire-rate
use_window=auto
for argument in "$@"; do
  case "$argument" in
    --fast) pace=--fast ;;
    --cli) use_window=no ;;
    *) echo "usage: scripts/demo.sh [--fast] [--cli]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh build demo
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target quorvane quorvane-cli logger-sim

bin=build/linux
demo=$(mktemp -d /tmp/quorvane-demo-XXXXXX)
export XDG_CONFIG_HOME="$demo/config"
"$bin/tools/logger-sim/logger-sim" --once --quiet --com 4 "$pace" >"$demo/sim.out" 2>"$demo/sim.err" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for i in $(seq 100); do [[ -s "$demo/sim.out" ]] && break; sleep 0.05; done
echo "logger-sim is answering on $(head -n1 "$demo/sim.out") (COM4)"

report=""
if [[ "$use_window" == auto && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting the window program: choose where to save the report (for example $demo/report.txt)."
  touch "$demo/started"
  # --view: the window opens the view in the browser itself once the capture is done.
  "$bin/app/quorvane" -p4 --view || true
  report=$(find "$HOME" "$PWD" "$demo" /tmp -maxdepth 3 -type f -newer "$demo/started" \
             -name '*.txt' 2>/dev/null | xargs -r ls -t 2>/dev/null | head -n1 || true)
else
  report="$demo/report.txt"
  "$bin/app/quorvane-cli" -p 4 -o "$report"
fi

if [[ -z "$report" || ! -f "$report" ]]; then
  echo "No report was written (the save dialog was cancelled?)."
  exit 1
fi
echo
echo "Report: $report"
echo
sed -n '/^Audit Log\./,$p' "$report" | tr -d '\r'

# The view goes into the demo's own folder: a page of the user's beside the report is left be.
# The window program has opened its own already; quorvane-cli's is opened here.
view="$demo/$(basename "${report%.*}").html"
"$bin/app/quorvane-cli" --read "$report" --html "$view" >/dev/null
echo
echo "View: $view"
window_used=no
[[ "$use_window" == auto && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && window_used=yes
if [[ "$window_used" == no && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && command -v xdg-open >/dev/null; then
  xdg-open "$view" >/dev/null 2>&1 || echo "(no browser could be started for it)"
fi
