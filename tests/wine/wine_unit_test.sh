#!/usr/bin/env bash
# A unit test program of the Windows build, run under Wine in a prefix of its own: the tests
# that run in simulated time over scripted devices, with no device of the machine.
set -euo pipefail
TESTS_EXE=$1 PREFIX=$2
source "$(dirname "$0")/../support/wine_env.sh"
ensure_prefix "$PREFIX"
"$WINE" "$TESTS_EXE"
