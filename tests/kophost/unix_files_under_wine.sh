#!/usr/bin/env bash
# kophost under wine on the Unix files a test under wine cannot make itself:
# a FIFO and symbolic links as the store and as inputs, and one store shared
# with a native kophost at the same time.
#
#   unix_files_under_wine.sh WINE_RUN BIN_DIR SAMPLE_DIR [NATIVE_BIN_DIR]
#
# WINE_RUN runs a win32 program (cmake/wine-run.sh); BIN_DIR holds
# kophost.exe and hueworkshop.dll; NATIVE_BIN_DIR, when it holds a native
# kophost and hueworkshop.so, is the other side of the shared store.
set -u
wine_run=$1 bin=$2 sample=$3 native=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/kophost-unix-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
wine_kophost() {
  (cd "$bin" && timeout 120 "$wine_run" kophost.exe "$@")
}
sets_script() { # PREFIX COUNT
  printf 'connect\ncreate\n'
  for ((i = 0; i < $2; i++)); do
    printf 'add %s%d x\nset %s%d v%d\n' "$1" "$i" "$1" "$i" "$i"
  done
}
sets_script k 1 >"$work/set.kop"
store_count() { # FILE: number of values in the store
  python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["strings"]))' "$1" 2>/dev/null ||
    echo "unreadable"
}

# A FIFO: refused with exit 4 before anything runs, never opened (which
# would wait for a writer), never replaced by a file.
mkfifo "$work/fifo.json"
wine_kophost run hueworkshop.dll --component-path "$sample" --config "$work/fifo.json" --quiet \
  --script "$work/set.kop" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 4 ] || fail "fifo: exit $rc, expected 4: $(cat "$work/err")"
grep -q "FIFO" "$work/err" || fail "fifo: the message does not say what it is: $(cat "$work/err")"
[ -p "$work/fifo.json" ] || fail "fifo: it is not a FIFO any more"
[ -e "$work/fifo.json.broken" ] && fail "fifo: moved aside"

# A device: the same (only read: a store that replaced it is the fault).
wine_kophost run hueworkshop.dll --component-path "$sample" --config /dev/null --quiet \
  >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 4 ] || fail "device: exit $rc, expected 4: $(cat "$work/err")"
grep -q "a device" "$work/err" || fail "device: $(cat "$work/err")"

# A link to a store: written through, the link stays a link.
mkdir -p "$work/real" "$work/links"
printf '{"format": "kophost-store", "version": 1, "strings": {"old": "1"}}\n' >"$work/real/st.json"
ln -s ../real/st.json "$work/links/store.json"
wine_kophost run hueworkshop.dll --component-path "$sample" --config "$work/links/store.json" \
  --quiet --script "$work/set.kop" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] || fail "link: exit $rc: $(cat "$work/err")"
[ -L "$work/links/store.json" ] || fail "link: the link was replaced by a file"
[ "$(store_count "$work/real/st.json")" = 2 ] ||
  fail "link: the target holds $(store_count "$work/real/st.json") value(s), expected 2"

# A link to nothing: refused, the link stays.
ln -s nothing-there.json "$work/links/dangling.json"
wine_kophost run hueworkshop.dll --component-path "$sample" --config "$work/links/dangling.json" \
  --quiet --script "$work/set.kop" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 4 ] || fail "dangling link: exit $rc, expected 4: $(cat "$work/err")"
[ -L "$work/links/dangling.json" ] || fail "dangling link: replaced"
[ -e "$work/links/nothing-there.json" ] && fail "dangling link: a target was made"

# Inputs that are not regular files say what they are, as natively: a FIFO
# (refused by name, never opened: wine would read it as empty) and a loop
# of symbolic links (wine's C++ library says "no such file" for both).
mkfifo "$work/fifo.kop"
ln -s loop-b "$work/loop-a"
ln -s loop-a "$work/loop-b"
for input in "--script $work/fifo.kop:is a FIFO" "--script $work/loop-a:is a loop of symbolic links" \
  "MODULE $work/loop-a:is a loop of symbolic links" "TRACE $work/loop-a:is a loop of symbolic links"; do
  role=${input%% *} rest=${input#* }
  file=${rest%%:*} phrase=${rest#*:}
  case $role in
  MODULE) wine_kophost run "$file" --no-store >"$work/out" 2>"$work/err" ;;
  TRACE) wine_kophost script "$file" >"$work/out" 2>"$work/err" ;;
  *) wine_kophost run hueworkshop.dll --no-store --quiet "$role" "$file" >"$work/out" 2>"$work/err" ;;
  esac
  rc=$?
  [ "$rc" -eq 2 ] || fail "$role $file: exit $rc, expected 2: $(cat "$work/err")"
  grep -q "$phrase" "$work/err" || fail "$role $file: expected '$phrase': $(cat "$work/err")"
done
[ -p "$work/fifo.kop" ] || fail "the FIFO script is not a FIFO any more"

# One store, a native kophost and one under wine at once, each storing its
# own values, a few rounds: every value is there afterwards.
if [ -n "$native" ] && [ -x "$native/kophost" ] && [ -f "$native/hueworkshop.so" ]; then
  sets_script a 150 >"$work/a.kop"
  sets_script b 150 >"$work/b.kop"
  for round in 1 2 3 4; do
    rm -f "$work/shared.json" "$work/shared.json.lock"
    wine_kophost run hueworkshop.dll --component-path "$sample" --config "$work/shared.json" \
      --quiet --script "$work/a.kop" >"$work/wine.out" 2>&1 &
    wine_pid=$!
    (cd "$native" && timeout 120 ./kophost run hueworkshop.so --component-path "$sample" \
      --config "$work/shared.json" --quiet --script "$work/b.kop") >"$work/native.out" 2>&1
    native_rc=$?
    wait "$wine_pid"
    wine_rc=$?
    [ "$native_rc" -eq 0 ] || fail "shared store, round $round: native exit $native_rc: $(cat "$work/native.out")"
    [ "$wine_rc" -eq 0 ] || fail "shared store, round $round: wine exit $wine_rc: $(cat "$work/wine.out")"
    n=$(store_count "$work/shared.json")
    [ "$n" = 300 ] || fail "shared store, round $round: $n value(s), expected 300"
  done
else
  echo "no native kophost in '$native': the shared store is not tried" >&2
fi

[ "$failures" -eq 0 ] && echo "unix files under wine: all passed"
exit $((failures > 0))
