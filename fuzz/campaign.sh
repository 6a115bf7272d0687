#!/usr/bin/env bash
# The long fuzz campaign: every target until it has run CAMPAIGN_RUNS inputs,
# on several cores (libFuzzer's jobs mode: CAMPAIGN_JOBS processes sharing one
# corpus, each running its share), each within a time limit; then the corpus
# it grew is minimized. Prints per target the executions, the coverage of the
# grown corpus (cov: edges, ft: features), the time it took and the size of
# the minimized corpus, and exits non-zero when a target found something or
# stopped short.
#
#   CAMPAIGN_RUNS     executions per target (default 10000000)
#   CAMPAIGN_JOBS     cores per target (default 6)
#   CAMPAIGN_SECONDS  time limit per target (default 1200)
#   CAMPAIGN_SEEDS    1: add the minimized inputs that bring new edges to the
#                     committed seeds in fuzz/corpus/<name>/ (default 0)
#   FUZZ_TARGETS      names to run (default: all)
#   FUZZ_BUILD_DIR    build directory (default build/fuzz)
#
# Work goes to <build>/campaign/<name>/: corpus/ (kept between campaigns, so
# a second campaign goes on where the first stopped), min/ (the minimized
# corpus), artifacts/ (found inputs) and the logs (fuzz-N.log per process).
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_ROOT=$PWD
source fuzz/targets.sh
runs=${CAMPAIGN_RUNS:-10000000}
jobs=${CAMPAIGN_JOBS:-6}
limit=${CAMPAIGN_SECONDS:-1200}
seeds=${CAMPAIGN_SEEDS:-0}
build=${FUZZ_BUILD_DIR:-build/fuzz}

bash scripts/install-deps.sh
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_all -j 4 >/dev/null

if [ -n "${FUZZ_TARGETS:-}" ]; then
  names=($FUZZ_TARGETS)
else
  mapfile -t names < <(fuzz_names)
fi

printf '%-16s %12s %8s %8s %8s %8s  %s\n' target executions cov ft seconds corpus result
failed=0
for name in "${names[@]}"; do
  bin="$(realpath "$build")/bin/fuzz_$name"
  dir="$(realpath "$build")/campaign/$name"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  rm -rf "$dir/min" "$dir/artifacts"/*
  if [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name/." "$dir/corpus/"
  fi
  opts=$(fuzz_options "$name")
  per=$(((runs + jobs - 1) / jobs))
  start=$(date +%s)
  rm -f "$dir"/fuzz-*.log
  set +e
  # Jobs mode: `jobs` processes at once, each running its share of the
  # executions on the shared corpus (each reads what the others add); each
  # writes fuzz-N.log with its final statistics.
  # shellcheck disable=SC2086 # the options are words
  (cd "$dir" && "$bin" $opts -jobs="$jobs" -workers="$jobs" -runs="$per" \
    -max_total_time="$limit" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" corpus >log 2>&1)
  rc=$?
  set -e
  took=$(($(date +%s) - start))
  done_runs=$(cat "$dir"/fuzz-*.log 2>/dev/null |
    sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n + 0 }')
  if grep -qE 'ERROR: |invariant broken|runtime error' "$dir"/fuzz-*.log 2>/dev/null; then
    rc=1
  fi
  # Coverage of the whole grown corpus: merging it into an empty folder
  # counts its edges and features once.
  mkdir -p "$dir/min"
  # shellcheck disable=SC2086
  "$bin" $opts -merge=1 "$dir/min" "$dir/corpus" >"$dir/merge.log" 2>&1 || true
  merged=$(grep -E 'MERGE-OUTER: [0-9]+ new files' "$dir/merge.log" | tail -1)
  ft=$(echo "$merged" | sed -nE 's/.* ([0-9]+) new features.*/\1/p')
  cov=$(echo "$merged" | sed -nE 's/.* ([0-9]+) new coverage edges.*/\1/p')
  kept=$(find "$dir/min" -type f | wc -l)
  result="nothing found"
  found=$(ls -t "$dir/artifacts" 2>/dev/null | head -1)
  if [ $rc -ne 0 ] || [ -n "$found" ]; then
    result="FOUND A FAULT (exit $rc): reproduce: $bin $dir/artifacts/$found"
    failed=1
  elif [ "${done_runs:-0}" -lt "$runs" ]; then
    result="SHORT of $runs executions within ${limit} s"
    failed=1
  fi
  printf '%-16s %12s %8s %8s %8s %8s  %s\n' "$name" "${done_runs:-0}" "${cov:-?}" "${ft:-?}" \
    "$took" "$kept" "$result"
  if [ "$seeds" = 1 ] && [ "$result" = "nothing found" ]; then
    # Only inputs that bring edges the committed seeds lack; counters and
    # value profiles off, so that near-copies do not each count as new.
    mkdir -p "fuzz/corpus/$name"
    have=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$have/"
    ls "$have" | sort >"$dir/seeds.before"
    # shellcheck disable=SC2086
    "$bin" $opts -merge=1 -use_counters=0 -use_value_profile=0 "$have" "$dir/min" \
      >"$dir/seeds.log" 2>&1 || true
    ls "$have" | sort | comm -13 "$dir/seeds.before" - | while read -r f; do
      cp "$have/$f" "fuzz/corpus/$name/seed-$(sha1sum "$have/$f" | cut -c1-12)"
    done
    rm -rf "$have"
  fi
done
exit $failed
