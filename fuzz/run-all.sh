#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a bounded time,
# one after the other, each on one core.
#
#   FUZZ_SECONDS   seconds per target (default 30)
#   FUZZ_BUILD_DIR build directory (default build/fuzz)
#   FUZZ_TARGETS   names to run, e.g. "printf ptrlist" (default: all)
#
# Each target starts from its committed seeds in fuzz/corpus/<name>/ (copied,
# so a run never changes the tree) and writes any crashing input to
# <build>/fuzz-artifacts/<name>/. Prints per target the executions, the
# executions per second and the coverage reached; for a target that found
# something, the one command that runs the found input again. Exits non-zero
# when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_ROOT=$PWD
source fuzz/targets.sh
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD_DIR:-build/fuzz}

bash scripts/install-deps.sh
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_all >/dev/null

if [ -n "${FUZZ_TARGETS:-}" ]; then
  names=($FUZZ_TARGETS)
else
  mapfile -t names < <(fuzz_names)
fi

failed=0
total=0
for name in "${names[@]}"; do
  bin="$build/bin/fuzz_$name"
  work="$build/fuzz-work/$name"
  artifacts="$build/fuzz-artifacts/$name"
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name/." "$work/"
  fi
  log="$build/fuzz-work/$name.log"
  opts=$(fuzz_options "$name")
  set +e
  # shellcheck disable=SC2086 # the options are words
  "$bin" $opts -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  total=$((total + runs))
  if [ $rc -ne 0 ]; then
    failed=1
    echo "fuzz_$name: FOUND A FAULT after $runs executions (exit $rc); log $log"
    grep -E 'invariant broken|ERROR:|SUMMARY|uncaught|terminate' "$log" | head -5 || true
    found=$(ls -t "$artifacts" 2>/dev/null | head -1)
    if [ -n "$found" ]; then
      echo "  reproduce: $bin $artifacts/$found"
    fi
  else
    echo "fuzz_$name: $runs executions in ${seconds} s (${rate:-0} exec/s), ${cov:-no coverage line}, nothing found"
  fi
done
echo "fuzz: $total executions over ${#names[@]} targets"
exit $failed
