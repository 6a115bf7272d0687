#!/usr/bin/env bash
# Builds both presets and runs every test: native (ASan + UBSan) and i686
# Windows under wine; then the format and clang-tidy checks, the
# instruction-count regression check of the fixed
# benchmark scenario and the fuzz targets for a bounded time each. Every step
# runs even when an earlier one failed; the exit status says whether all
# passed.
#
#   FUZZ_SECONDS  seconds per fuzz target (default 30; 0 skips fuzzing)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
jobs=$(nproc)
failed=()

step() { # step NAME COMMAND...
  local name=$1
  shift
  echo "== $name"
  "$@" || failed+=("$name")
}

for preset in native-debug win32; do
  if step "$preset: configure" cmake --preset "$preset" >/dev/null &&
     step "$preset: build" cmake --build --preset "$preset" -j "$jobs"; then
    step "$preset: tests" ctest --preset "$preset"
  fi
done

step "format and clang-tidy (bugprone, performance)" env LINT_BUILD=build/native-debug bash scripts/lint.sh

step "instruction counts of the fixed scenario against the baseline" \
  env HUE_BENCH_BUILD=build/native-release bash bench/callgrind-check.sh

seconds=${FUZZ_SECONDS:-30}
if [ "$seconds" != 0 ]; then
  step "fuzzing, $seconds s per target" env FUZZ_SECONDS="$seconds" bash fuzz/run-all.sh
fi

echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "test-all: every step passed"
else
  echo "test-all: failed steps:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
