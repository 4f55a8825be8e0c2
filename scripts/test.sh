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
  # They are this shell's own children, ended with it however it ends.
  fuzz_pids=()
  fuzz_names=()
  fuzz_failed=0
  trap 'kill "${fuzz_pids[@]}" 2>/dev/null || true' EXIT
  # Waits for the oldest target still running and says how it ended.
  fuzz_finish() {
    local status=0
    wait "${fuzz_pids[0]}" || status=$?
    printf -- '-- %s (exit status %d)\n' "${fuzz_names[0]}" "$status"
    tail -n 3 "build/fuzz/${fuzz_names[0]}.log"
    ((status == 0)) || fuzz_failed=1
    fuzz_pids=("${fuzz_pids[@]:1}")
    fuzz_names=("${fuzz_names[@]:1}")
  }
  for target in build/fuzz/tests/fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    ((${#fuzz_pids[@]} < jobs)) || fuzz_finish
    name=$(basename "$target")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" \
      tests/fuzz/seeds/"$name" >"build/fuzz/$name.log" 2>&1 &
    fuzz_pids+=($!)
    fuzz_names+=("$name")
  done
  while ((${#fuzz_pids[@]} > 0)); do fuzz_finish; done
  trap - EXIT
  ((fuzz_failed == 0)) || { echo "a fuzz target failed: its log is in build/fuzz/" >&2; exit 1; }
fi

step "all tests passed"
