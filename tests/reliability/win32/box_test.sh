#!/usr/bin/env bash
# The assertion box for real: under Xvfb, wine shows the reporter's box for a
# report the module makes (assert_child.exe); this script finds the window,
# keeps a screenshot, answers it from outside and checks what the process
# saw and how it ended.
#   Cancel: the box shows the caption "Assertion failed" and the report text,
#           the marker atom is up while it shows and gone after, the report
#           returns to the module and the child finishes (exit code 3).
#   OK:     the report reached the debug output first, then the process ends
#           at once with exit code 0.
# Usage: box_test.sh BIN_DIR ARTIFACT_DIR. Exit code 77 (skipped) when Xvfb,
# xdotool or ImageMagick is missing.
set -uo pipefail
bin=$1
art=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../../cmake/wine-run.sh"

for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
if [ -z "${HUE_BOX_UNDER_XVFB:-}" ]; then
  exec env HUE_BOX_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
mkdir -p "$art"
# A prefix of the box test's own: windows show on the display of the wine
# session they belong to, and a session that other tests started without a
# display would keep the box off the screen.
export HUE_WINEPREFIX=${BOX_WINEPREFIX:-$(dirname "$art")/box-wineprefix}
export WINEPREFIX=$HUE_WINEPREFIX
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

report='"getDataLen() before API"\nExpression: TORVEL_API_CONFIG != NULL\nFile: api/config/items/attribute\nLine: 51\n'
failures=0
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
has_line() { grep -qxF -- "$2" "$1"; }
no_line_starting() { ! grep -q "^$2" "$1"; }
line_before() { # line_before FILE A B: the first line starting with A comes before B's
  local a b
  a=$(grep -n "^$2" "$1" | head -1 | cut -d: -f1)
  b=$(grep -n "^$3" "$1" | head -1 | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}

# run_case NAME KEY: starts the child, answers its box with KEY, leaves the
# child's output in $art/NAME.out and its exit code in $rc.
run_case() {
  local name=$1 key=$2 out="$art/$1.out" win="" i
  : >"$out"
  (cd "$bin" && exec "$wine_run" ./assert_child.exe >"$out" 2>"$art/$name.err") &
  local pid=$!
  win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Assertion failed$' 2>/dev/null | head -1)
  if [ -z "$win" ]; then
    echo "FAIL: $name: no window captioned \"Assertion failed\" appeared"
    failures=$((failures + 1))
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rc=-1
    return
  fi
  # The child's own watcher reads the box first (caption, text, atom).
  for i in $(seq 1 100); do
    grep -q '^atom-while-box:' "$out" && break
    sleep 0.1
  done
  import -window root "$art/$name.png" 2>/dev/null || echo "note: no screenshot taken"
  echo "$name: window $win (\"$(xdotool getwindowname "$win")\"), screenshot $art/$name.png"
  xdotool key --window "$win" "$key" 2>/dev/null
  wait "$pid"
  rc=$?
  tr -d '\r' <"$out" >"$out.tmp" && mv "$out.tmp" "$out"
  sed 's/^/  child: /' "$out"
}

run_case cancel Escape
check "cancel: the box has the caption \"Assertion failed\"" has_line "$art/cancel.out" "box-caption: Assertion failed"
check "cancel: the box shows the report text" has_line "$art/cancel.out" "box-text: $report"
check "cancel: the marker atom is there while the box shows" has_line "$art/cancel.out" "atom-while-box: 1"
check "cancel: the report went to the debug output before the box" line_before "$art/cancel.out" "debug-output: " "box-caption: "
check "cancel: the report returned to the module" has_line "$art/cancel.out" "returned: 0"
check "cancel: the marker atom is gone after" has_line "$art/cancel.out" "atom-after: 0"
check "cancel: the child finished on its own (exit code 3, got $rc)" test "$rc" -eq 3

run_case ok Return
check "ok: the report reached the debug output" has_line "$art/ok.out" "debug-output: $report"
check "ok: the box showed the report" has_line "$art/ok.out" "box-text: $report"
check "ok: nothing ran after the box" no_line_starting "$art/ok.out" "returned:"
check "ok: the process ended with exit code 0 (got $rc)" test "$rc" -eq 0

wineserver -w 2>/dev/null
echo "box test: $failures failed"
[ "$failures" -eq 0 ]
