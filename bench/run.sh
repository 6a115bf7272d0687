#!/usr/bin/env bash
# Builds and runs every benchmark and prints every ratio.
#
#   bash bench/run.sh [Google Benchmark flags...]
#
# 1. Native release build: hue_bench, every figure of ours beside its
#    reference (medians of 5 repetitions, one CPU), then the ratio table.
# 2. The in-process figures of the real module (bench/inproc): its round
#    trips against the one-call dispatch, messages by name against the std
#    search, natively with the .so.
# 3. The callgrind instruction-count check of the fixed scenario.
# 4. Whole-module figures through kophost, natively.
# 5. Under wine with the real i686 DLL (when mingw-w64 and wine are
#    installed): the in-process figures again, with IDispatch::Invoke beside
#    them, then the whole-module figures, its size, and the time from
#    loading it to the end of 210.
#
# Build directories: HUE_BENCH_BUILD (default build/h8-release),
# HUE_BENCH_WIN32 (default build/h8-win32); wine prefix HUE_WINEPREFIX
# (default build/h8-wineprefix). Flags are passed to hue_bench, for example
# --benchmark_filter=cfg to run only the config-item figures. Exit status 1
# when a figure is over its budget or the instruction counts rose. Every
# timed step is pinned to a CPU that is free (pick_cpu below) and prints the
# load average beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

release=${HUE_BENCH_BUILD:-build/h8-release}
win32=${HUE_BENCH_WIN32:-build/h8-win32}
prefix=${HUE_WINEPREFIX:-$PWD/build/h8-wineprefix}
status=0

bash scripts/install-deps.sh

echo "== native release build ($release)"
cmake --preset native-release -B "$release" >/dev/null
cmake --build "$release" -j4 --target hue_bench hue_scenario hueworkshop kophost standin_component load_time inproc_bench

# Each timed step runs pinned to one CPU that was idle just before it and
# that no other run of this script holds: the CPUs in order of their idle
# share over half a second of /proc/stat, the first whose lock file
# (HUE_BENCH_LOCKS, default /tmp) can be taken. The lock is held until the
# next pick or the end of the script, so two runs at once never share a CPU.
cpu=""
cpu_lock=""
pick_cpu() {
  [ -z "$cpu_lock" ] || exec {cpu_lock}>&-
  cpu_lock=""
  local first order c
  first=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  order=$( { echo "$first"; grep '^cpu[0-9]' /proc/stat; } | awk '
    { busy = $2 + $3 + $4 + $7 + $8; total = busy + $5 + $6 }
    !($1 in b) { b[$1] = busy; t[$1] = total; next }
    { dt = total - t[$1]; idle = dt > 0 ? 1 - (busy - b[$1]) / dt : 0
      printf "%.4f %s\n", idle, substr($1, 4) }' | sort -rn | awk '{ print $2 }')
  for c in $order; do
    exec {cpu_lock}>"${HUE_BENCH_LOCKS:-/tmp}/hue-bench-cpu$c.lock"
    if flock -n "$cpu_lock"; then
      cpu=$c
      return
    fi
    exec {cpu_lock}>&-
  done
  cpu=$(( $(nproc) - 1 ))  # every CPU held by another run: share the last
  cpu_lock=""
}
# The load beside each timed step, before and after it.
load() {
  echo "-- load average $(cut -d' ' -f1-3 /proc/loadavg), $1 on CPU $cpu, $(date -u +%H:%M:%S) UTC"
}

echo "== benchmarks against their references"
pick_cpu
load "start"
taskset -c "$cpu" "$release/bin/hue_bench" --benchmark_color=false "$@" || status=1
load "end"

echo "== the module in the host's process (native)"
pick_cpu
load "start"
taskset -c "$cpu" "$release/bin/inproc_bench" "$release/bin/hueworkshop.so" || status=1
load "end"

echo "== instruction counts of the fixed scenario"
HUE_BENCH_BUILD="$release" bash bench/callgrind-check.sh || status=1

bash bench/module/whole-module.sh "$release"

if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  echo "== win32 build ($win32)"
  cmake --preset win32 -B "$win32" -DHUE_BENCH=ON >/dev/null
  cmake --build "$win32" -j4 --target hueworkshop kophost standin_component load_time inproc_bench
  export WINEPREFIX="$prefix"
  [ -d "$WINEPREFIX" ] || WINEDEBUG=-all wineboot -i >/dev/null 2>&1
  echo "== the module in the host's process (wine, i686 DLL)"
  pick_cpu
  load "start"
  WINEDEBUG=-all taskset -c "$cpu" wine "$win32/bin/inproc_bench.exe" "$win32/bin/hueworkshop.dll" ||
    status=1
  load "end"
  bash bench/module/whole-module.sh "$win32" wine
else
  echo "== win32: mingw-w64 or wine missing, whole-module figures under wine skipped"
fi

exit "$status"
