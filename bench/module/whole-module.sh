#!/usr/bin/env bash
# Whole-module figures through the host bench (kophost): the real module
# against the stand-in module that does no work, on the same scripts.
#
#   bash bench/module/whole-module.sh BUILD_DIR [wine]
#
# BUILD_DIR holds kophost, the module, standin_component and load_time (a
# win32 build for "wine", a native one otherwise). Each script is the same
# life: path, connect, create, notify 0xE303, 16 attributes added, then N skin
# events 400 and/or N attribute writes (820), destroy, disconnect, unload.
# Every run is repeated REPS times (default 5); medians are printed, in
# milliseconds of wall time for the whole process. The module's share is the
# real module's time minus the stand-in's on the same script; the runs with
# N = 0 show what loading and the life cost by themselves.
set -euo pipefail

build=${1:?usage: whole-module.sh BUILD_DIR [wine]}
mode=${2:-native}
reps=${REPS:-5}
bin="$build/bin"
samples="$(cd "$(dirname "$0")/../.." && pwd)/samples/hueworkshop"

if [ "$mode" = wine ]; then
  real="hueworkshop.dll"; standin="standin_component.dll"
  host=(wine "$bin/kophost.exe")
  export WINEDEBUG=-all
  winpath() { winepath -w "$1" 2>/dev/null; }
else
  real="hueworkshop.so"; standin="standin_component.so"
  host=("$bin/kophost")
  winpath() { echo "$1"; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# script NAME EVENTS WRITES
script() {
  {
    printf 'path\nconnect\ncreate\nnotify 0xE303\n'
    for i in $(seq 0 15); do printf 'add theme.%04d Default\n' "$i"; done
    for _ in $(seq 1 "$2"); do echo 'skin-event 400'; done
    for i in $(seq 1 "$3"); do echo "set theme.0015 value$((i % 10))"; done
    printf 'destroy\ndisconnect\nunload\n'
  } >"$work/$1.txt"
}
script life0 0 0
script events 10000 0
script writes 0 10000
script both 10000 10000

# run MODULE SCRIPT [extra kophost options] -> median milliseconds
run() {
  local module=$1 name=$2
  shift 2
  local times=()
  # Paths are converted before the clock starts: winepath is a wine process too.
  local modulePath scriptPath samplesPath
  modulePath=$(winpath "$bin/$module")
  scriptPath=$(winpath "$work/$name.txt")
  samplesPath=$(winpath "$samples")
  for _ in $(seq 1 "$reps"); do
    local start end
    start=$(date +%s%N)
    if ! "${host[@]}" run "$modulePath" --script "$scriptPath" \
        --no-store --quiet --component-path "$samplesPath" "$@" >"$work/out" 2>&1; then
      cat "$work/out" >&2
      echo "whole-module: $module $name failed" >&2
      exit 1
    fi
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

echo "== whole module ($mode): median of $reps runs, ms of wall time per process"
printf '%-44s %10s %10s %10s %8s\n' "script" "module" "stand-in" "share" "ratio"
line() {
  local label=$1 name=$2
  shift 2
  local m s
  m=$(run "$real" "$name" "$@")
  s=$(run "$standin" "$name" "$@")
  awk -v l="$label" -v m="$m" -v s="$s" \
    'BEGIN { printf "%-44s %10.1f %10.1f %10.1f %8.2f\n", l, m, s, m - s, m / s }'
}
line "life only" life0
line "10000 skin events 400 (data file present)" events
line "10000 skin events 400 (no data file)" events --skin NoSuchSkin
line "10000 attribute writes (820)" writes
line "10000 events + 10000 writes" both

echo "== load to the end of message 210 ($mode)"
for module in "$real" "$standin"; do
  printf '%-24s ' "$module"
  if [ "$mode" = wine ]; then
    modulePath=$(winpath "$bin/$module")
    wine "$bin/load_time.exe" "$modulePath" 21
    # A host has the system libraries the module imports loaded already.
    printf '%-24s ' "$module"
    wine "$bin/load_time.exe" "$modulePath" 21 shlwapi.dll
  else
    "$bin/load_time" "$bin/$module" 21
  fi
done

if [ "$mode" = wine ]; then
  echo "== module size"
  size=$(stat -c %s "$bin/$real")
  stripped=$(mktemp)
  i686-w64-mingw32-strip -o "$stripped" "$bin/$real"
  echo "$real: $size bytes as built, $(stat -c %s "$stripped") bytes after strip"
  rm -f "$stripped"
fi
