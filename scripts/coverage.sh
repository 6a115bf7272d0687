#!/usr/bin/env bash
# Line and branch coverage of the product code (hueworkshop/ api/ bfc/
# platform/) by the native test command, with clang's source-based coverage.
#
# Builds the "coverage" preset, runs its ctest with one profile per process
# (kophost's children and the module loaded into them included; in continuous
# mode, so a process that ends through _exit or a crash counts too), merges
# them and writes:
#   build/coverage/report/index.html   the annotated sources, branch by branch
#   build/coverage/summary.txt         one line per product folder
# The summary is also printed. A map for finding behaviour no test reaches,
# not a target: nothing checks the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/coverage
jobs=${COVERAGE_JOBS:-4}   # the machine is shared: a few cores, not all

cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$jobs" >/dev/null

profiles=$build/profiles
rm -rf "$profiles" "$build/report"
mkdir -p "$profiles"
# A failing test still leaves its profile; the figures are then reported with
# the failure, and the script fails after writing them.
status=0
LLVM_PROFILE_FILE="$PWD/$profiles/%p-%m%c.profraw" ctest --preset coverage >"$build/ctest.log" 2>&1 || status=$?
[ "$status" = 0 ] || { tail -30 "$build/ctest.log" >&2; echo "coverage: some tests failed (see $build/ctest.log)" >&2; }

llvm-profdata merge -sparse -o "$build/merged.profdata" "$profiles"/*.profraw

# Every instrumented binary: the module and each test or tool executable.
objects=()
for f in "$build"/bin/*; do
  [ -f "$f" ] && [ -x "$f" -o "${f%.so}" != "$f" ] || continue
  if [ ${#objects[@]} -eq 0 ]; then objects+=("$f"); else objects+=(-object "$f"); fi
done
product=(hueworkshop api bfc platform)
ignore='(^|/)(tests|tools|fuzz|bench|build|usr)/'

llvm-cov show "${objects[@]}" -instr-profile="$build/merged.profdata" \
  -format=html -show-branches=count -output-dir="$build/report" \
  -ignore-filename-regex="$ignore" "${product[@]}" >/dev/null

llvm-cov export "${objects[@]}" -instr-profile="$build/merged.profdata" -summary-only \
  -ignore-filename-regex="$ignore" "${product[@]}" >"$build/summary.json"

python3 - "$build/summary.json" "$PWD" >"$build/summary.txt" <<'EOF'
import json, sys, os
data = json.load(open(sys.argv[1]))
root = sys.argv[2].rstrip('/') + '/'
folders = {}
def add(key, s):
    f = folders.setdefault(key, [0, 0, 0, 0])
    f[0] += s['lines']['covered']; f[1] += s['lines']['count']
    f[2] += s['branches']['covered']; f[3] += s['branches']['count']
for entry in data['data'][0]['files']:
    name = entry['filename']
    rel = name[len(root):] if name.startswith(root) else name
    add(os.path.dirname(rel), entry['summary'])
    add('all product code', entry['summary'])
def pct(a, b):
    return f"{100.0 * a / b:5.1f} %" if b else "    -  "
print(f"{'folder':28} {'lines':>22} {'branches':>22}")
for key in sorted(folders, key=lambda k: (k == 'all product code', k)):
    lc, ln, bc, bn = folders[key]
    print(f"{key:28} {pct(lc, ln)} {lc:6}/{ln:<6} {pct(bc, bn)} {bc:6}/{bn:<6}")
EOF
cat "$build/summary.txt"
echo "coverage: report in $build/report/index.html"
exit "$status"
