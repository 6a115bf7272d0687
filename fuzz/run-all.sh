#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a bounded time.
#
#   FUZZ_SECONDS   seconds per target (default 30)
#   FUZZ_BUILD_DIR build directory (default build/fuzz)
#   FUZZ_TARGETS   names to run, e.g. "printf ptrlist" (default: all)
#
# Each target starts from its committed seeds in fuzz/corpus/<name>/ (copied,
# so a run never changes the tree) and writes any crashing input to
# <build>/fuzz-artifacts/<name>/. Prints the executions run per target and
# exits non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD_DIR:-build/fuzz}

bash scripts/install-deps.sh
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_all >/dev/null

if [ -n "${FUZZ_TARGETS:-}" ]; then
  names=($FUZZ_TARGETS)
else
  names=()
  for src in fuzz/*_fuzz.cpp; do
    stem=$(basename "$src" .cpp)
    names+=("${stem%_fuzz}")
  done
fi

failed=0
total=0
for name in "${names[@]}"; do
  bin="$build/bin/fuzz_$name"
  work="$build/fuzz-work/$name"
  artifacts="$build/fuzz-artifacts/$name"
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name/." "$work/"
  fi
  log="$build/fuzz-work/$name.log"
  set +e
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ $rc -ne 0 ]; then
    failed=1
    echo "fuzz_$name: FOUND A FAULT after $runs executions (exit $rc); input in $artifacts/"
    grep -E 'invariant broken|ERROR:|SUMMARY' "$log" | head -5 || true
  else
    echo "fuzz_$name: $runs executions in ${seconds} s, nothing found"
  fi
done
echo "fuzz: $total executions over ${#names[@]} targets"
exit $failed
