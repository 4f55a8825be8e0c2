#!/usr/bin/env bash
# COMMPORT's Windows build under Wine: COM<n> is a pseudo-terminal with socat as a loopback
# peer, so that every byte the test writes comes back to it.
set -euo pipefail
TESTS_EXE=$1 PREFIX=$2 COM=${3:-7}
source "$(dirname "$0")/../support/wine_env.sh"
ensure_prefix "$PREFIX"
link="$WINEPREFIX/dosdevices/com$COM"
rm -f "$link"
socat PTY,link="$link",rawer PIPE &
peer=$!
trap 'kill $peer 2>/dev/null || true; rm -f "$link"' EXIT
for i in $(seq 50); do [[ -L "$link" ]] && break; sleep 0.1; done
QUORVANE_TEST_COM=$COM "$WINE" "$TESTS_EXE"
