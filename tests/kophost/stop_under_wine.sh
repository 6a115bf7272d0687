#!/usr/bin/env bash
# Under wine, SIGINT to kophost validate (a terminal's Ctrl-C) while a check
# hangs in the module: the stop is the user's, not the module's. The check in
# flight is not reported (no CRASH "exit code 130"), the summary and the JSON
# say the run was interrupted, no further check starts, and kophost ends at
# once with its children, long before the check's time limit. Eight rounds:
# the stop and the end of the killed check used to race.
#
# Usage: stop_under_wine.sh EMULATOR BIN_DIR
set -u
emu=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$bin" || exit 1
# A name of this run's own, so its check's process can be told from those of
# tests running beside it.
module="$work/stopme-$$.dll"
cp fake_component_bad.dll "$module"
# Whether a process whose command line holds $1 runs (read from /proc, so
# the test needs nothing beyond bash).
running() {
  local f cmd
  for f in /proc/[0-9]*/cmdline; do
    cmd=$( { tr '\0' ' ' <"$f"; } 2>/dev/null) || continue
    [[ "$cmd" == *"$1"* ]] && return 0
  done
  return 1
}
failures=0
passed=0
fail() {
  echo "round $round: $*"
  failures=$((failures + 1))
}
for round in 1 2 3 4 5 6 7 8; do
  json="$work/report-$round.json"
  out="$work/out-$round"
  # exports and lifecycle end; repeat hangs in its second connect until the limit.
  "$emu" ./kophost.exe validate "$module" --check exports,lifecycle,repeat,argument-values \
    --timeout 60 --json "$json" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    running "stopme-$$.dll --run-check repeat" && break
    sleep 0.1
  done
  sleep 1 # well inside the hang
  start=$(date +%s%N)
  kill -INT "$pid"
  wait "$pid"
  status=$?
  took_ms=$((($(date +%s%N) - start) / 1000000))
  [ "$status" = 130 ] || fail "exit status $status, not 130"
  [ "$took_ms" -lt 10000 ] || fail "took $took_ms ms to stop"
  grep -q "summary: interrupted by Ctrl-C after 2 of 4 checks" "$out" ||
    fail "no interrupted summary after the two checks that ended"
  ! grep -q "  CRASH  " "$out" || fail "a check was called a crash"
  ! grep -q "  argument-values  " "$out" || fail "a check ran after the stop"
  grep -q '"interrupted": "Ctrl-C"' "$json" || fail "the report does not say it was interrupted"
  [ "$(grep -c '"status": ' "$json")" = 2 ] || fail "the report does not hold the two checks"
  sleep 0.5
  ! running "stopme-$$.dll --run-check" || fail "a check's process outlived kophost"
  if [ "$failures" != 0 ]; then
    cat "$out"
    break
  fi
  passed=$((passed + 1))
done
echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
