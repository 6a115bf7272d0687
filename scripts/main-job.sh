#!/usr/bin/env bash
# The main job: the real hueworkshop.dll in our host bench, under wine.
#
# Builds hueworkshop.dll and kophost.exe (win32 preset), then runs the sample
# component folder's life twice with one configuration store that starts
# empty: the first run shows the attribute's default and stores a new value,
# the second run shows the value the first one stored. Every call in both
# directions is printed; the JSON Lines traces go to build/win32/main-job/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/install-deps.sh
echo "== building hueworkshop.dll and kophost.exe (win32)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target hueworkshop kophost >/dev/null

sample=$top/samples/hueworkshop
out=$top/build/win32/main-job
mkdir -p "$out"
rm -f "$out/store.json"
export HUE_WINEPREFIX=$top/build/win32/wineprefix

life() {
  (cd build/win32/bin &&
    "$top/cmake/wine-run.sh" kophost.exe run hueworkshop.dll \
      --component-path "$sample/" --skin Basalt --config "$out/store.json" \
      --script "$sample/accent.kop" --trace "$out/trace-$1.jsonl")
}

echo "== first life: a new configuration store"
life 1
echo
echo "== second life: the same store, holding what the first life stored"
life 2
echo
echo "traces: $out/trace-1.jsonl, $out/trace-2.jsonl"
