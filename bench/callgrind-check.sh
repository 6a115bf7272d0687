#!/usr/bin/env bash
# Instruction-count regression check for the fixed scenario (bench/scenario).
#
# Builds hue_scenario in a native release build, runs it once under
# valgrind's callgrind, reads each section's instruction count from the dump
# the section asks for, and compares it with bench/callgrind-baseline.txt.
# Fails when a section's count rises more than 10 % above its baseline, when a
# section is missing, or when the scenario's own self-check fails. Counts
# below 90 % of the baseline pass and are pointed out, so the baseline can be
# lowered with --update after an improvement.
#
#   bash bench/callgrind-check.sh            # check
#   bash bench/callgrind-check.sh --update   # rewrite the baseline from this run
#
# HUE_BENCH_BUILD names the build directory (default build/h8-release). The
# counts depend on the compiler and C library; the baseline's header says
# which ones produced it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${HUE_BENCH_BUILD:-build/h8-release}
baseline=bench/callgrind-baseline.txt
limit_percent=10

update=0
case "${1:-}" in
  "") ;;
  --update) update=1 ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac

command -v valgrind >/dev/null || { echo "callgrind-check: valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! { cmake --preset native-release -B "$build" && cmake --build "$build" --target hue_scenario; } \
    >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "callgrind-check: build failed" >&2
  exit 1
fi

if ! valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    "$build/bin/hue_scenario" >"$work/run.log" 2>&1; then
  cat "$work/run.log" >&2
  echo "callgrind-check: the scenario failed its self-check" >&2
  exit 1
fi

# One "section count" line per dump that a section asked for.
for dump in "$work"/cg.out.*; do
  awk '/^desc: Trigger: Client Request:/ { name = $5 }
       /^summary:/ { count = $2 }
       END { if (name != "") print name, count }' "$dump"
done | sort >"$work/counts"

if [ "$update" = 1 ]; then
  {
    echo "# Instruction counts (callgrind Ir) of each section of bench/scenario."
    echo "# Produced by: bash bench/callgrind-check.sh --update"
    echo "# Compiler: $(c++ --version | head -n 1); valgrind: $(valgrind --version)"
    cat "$work/counts"
  } >"$baseline"
  echo "callgrind-check: baseline written ($(wc -l <"$work/counts") sections)"
  exit 0
fi

[ -f "$baseline" ] || { echo "callgrind-check: no baseline at $baseline" >&2; exit 1; }

awk -v limit="$limit_percent" '
  FNR == NR { if ($0 !~ /^#/ && NF == 2) { base[$1] = $2; order[++sections] = $1 } next }
  { now[$1] = $2 }
  END {
    bad = 0; n = 0
    printf "%-24s %14s %14s %8s\n", "section", "baseline", "now", "change"
    for (i = 1; i <= sections; i++) {
      s = order[i]; n++
      if (!(s in now)) { printf "%-24s %14d %14s %8s  MISSING\n", s, base[s], "-", "-"; bad++; continue }
      change = 100.0 * (now[s] - base[s]) / base[s]
      verdict = ""
      if (change > limit) { verdict = "  OVER +" limit "%"; bad++ }
      else if (change < -limit) verdict = "  lower: consider --update"
      printf "%-24s %14d %14d %+7.1f%%%s\n", s, base[s], now[s], change, verdict
    }
    for (s in now) if (!(s in base)) printf "%-24s %14s %14d %8s  new: not in the baseline\n", s, "-", now[s], "-"
    printf "callgrind: %d sections, %d over the limit\n", n, bad
    exit bad > 0 ? 1 : 0
  }' "$baseline" "$work/counts"
