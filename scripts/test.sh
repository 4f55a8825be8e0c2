#!/usr/bin/env bash
# Quorvane's one test command: installs what is missing, builds every configuration and runs
# every test. Linux (unit, pseudo-terminal, end-to-end and window tests), the same unit and
# pseudo-terminal tests under the address and undefined-behaviour sanitizers, the Windows
# build under Wine, and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${QUORVANE_FUZZ_SECONDS:-60}
step() { printf '\n==== %s\n' "$*"; }

step "dependencies"
scripts/install-deps.sh

step "formatting (clang-format)"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

step "windows build (MinGW-w64, static)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
(cd build/windows && cpack -G NSIS >/dev/null)

step "linux build"
# The ci preset is the linux one with the benchmarks and the Windows build's Wine tests; it
# says which test suites it leaves out, and why.
mkdir -p build
cmake --preset ci >build/ci-configure.log
grep -E "^-- Left out" build/ci-configure.log || true
cmake --build --preset ci -j "$jobs"

step "linux tests (unit, pty, end-to-end, window, wine)"
ctest --preset ci

step "sanitizer build and tests (address, undefined)"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize

if [[ -f tests/fuzz/CMakeLists.txt ]]; then
  step "fuzz targets (${fuzz_seconds} s each)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  # Each target runs on one core: as many at once as there are cores, each for its full time.
  fuzz_one() {
    local target=$1 name corpus status=0
    name=$(basename "$target")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" \
      tests/fuzz/seeds/"$name" >"build/fuzz/$name.log" 2>&1 || status=$?
    # One write, so that targets ending together do not mix their lines.
    printf -- '-- %s (exit status %d)\n%s\n' "$name" "$status" "$(tail -n 3 "build/fuzz/$name.log")"
    return "$status"
  }
  fuzz_pids=()
  fuzz_failed=0
  for target in build/fuzz/tests/fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    if ((${#fuzz_pids[@]} >= jobs)); then
      wait "${fuzz_pids[0]}" || fuzz_failed=1
      fuzz_pids=("${fuzz_pids[@]:1}")
    fi
    fuzz_one "$target" &
    fuzz_pids+=($!)
  done
  for pid in "${fuzz_pids[@]}"; do wait "$pid" || fuzz_failed=1; done
  ((fuzz_failed == 0)) || { echo "a fuzz target failed: its log is in build/fuzz/" >&2; exit 1; }
fi

step "all tests passed"
