#!/usr/bin/env bash
# Builds both presets from scratch-or-incrementally and runs every test:
# native (ASan + UBSan) and i686 Windows under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for preset in native-debug win32; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: tests"
  ctest --preset "$preset"
done
