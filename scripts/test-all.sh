#!/usr/bin/env bash
# Builds both presets and runs every test: native (ASan + UBSan) and i686
# Windows under wine; then the fuzz targets for a bounded time each and the
# instruction-count regression check of the fixed benchmark scenario.
#
#   FUZZ_SECONDS  seconds per fuzz target (default 30; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

for preset in native-debug win32; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset"
done

echo "== instruction counts of the fixed scenario against the baseline"
HUE_BENCH_BUILD=build/native-release bash bench/callgrind-check.sh

if [ "${FUZZ_SECONDS:-30}" != 0 ]; then
  echo "== fuzzing, ${FUZZ_SECONDS:-30} s per target"
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} bash fuzz/run-all.sh
fi
