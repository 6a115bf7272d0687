#!/usr/bin/env bash
# Memory and time of one long life through the host bench (kophost): a
# script of ACTIONS host actions (default 10^6), run with --quiet alone, then
# with a JSON Lines trace, then the trace read back by `coverage` and
# `script`. kophost streams each of them, so the peak memory is the same
# for a thousand actions or a million; the time grows with the actions.
#
#   bash bench/module/long-life.sh BUILD_DIR [wine]
#
# BUILD_DIR holds kophost and the module (a win32 build for "wine", a native
# one otherwise; a release build gives the figures worth quoting). Prints
# one line per step: wall seconds and peak resident memory (GNU time's
# maximum resident set size), and the size of the trace.
set -euo pipefail

build=${1:?usage: long-life.sh BUILD_DIR [wine]}
mode=${2:-native}
actions=${ACTIONS:-1000000}
bin="$build/bin"
samples="$(cd "$(dirname "$0")/../.." && pwd)/samples/hueworkshop"
command -v /usr/bin/time >/dev/null || { echo "long-life: GNU time (package time) is needed"; exit 2; }

if [ "$mode" = wine ]; then
  module="$bin/hueworkshop.dll"
  host=(wine "$bin/kophost.exe")
  export WINEDEBUG=-all
else
  module="$bin/hueworkshop.so"
  host=("$bin/kophost")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A life that keeps the module busy: attribute writes and reads, component
# messages and the item's listing, in turn. No skin events: each has the
# skin service load one more part that the component never unloads (by
# design), which the host must keep; that memory is the module's, not the
# bench's.
awk -v n="$actions" 'BEGIN {
  print "path"; print "connect"; print "create"; print "notify 0xE303"; print "add accent c808080"
  for (i = 0; i < n; i++) {
    k = i % 4
    if (k == 0) print "set accent c" i
    else if (k == 1) print "get accent"
    else if (k == 2) print "send 100"
    else print "list"
  }
  print "destroy"; print "disconnect"
}' > "$work/life.kop"

measure() {
  local what=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
  read -r seconds kb < "$work/time"
  printf '%-28s %8.2f s %8d KB peak\n' "$what" "$seconds" "$kb"
}

echo "== kophost, one life of $actions actions ($mode)"
common=(run "$module" --component-path "$samples" --no-store --quiet --script "$work/life.kop")
measure "run --quiet" "${host[@]}" "${common[@]}"
measure "run --quiet --trace" "${host[@]}" "${common[@]}" --trace "$work/life.jsonl"
printf '%-28s %8d MB\n' "trace" $(( $(stat -c %s "$work/life.jsonl") / 1048576 ))
measure "coverage of the trace" "${host[@]}" coverage "$work/life.jsonl"
measure "script of the trace" "${host[@]}" script "$work/life.jsonl"
