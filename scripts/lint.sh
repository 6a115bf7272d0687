#!/usr/bin/env bash
# clang-format check and clang-tidy (bugprone, performance) over our sources,
# using the native-debug build's compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LINT_BUILD:-build/native-debug}
[ -f "$build/compile_commands.json" ] || cmake --preset native-debug >/dev/null
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -vE '^(fuzz/|platform/win32/|bench/inproc/win32/|hueworkshop/dllmain|tests/module/entry_win32_test|tests/reliability/win32/|tests/differential/[a-z]*_oracle|tools/digit_class_probe|tests/kophost/fake/)')
echo "== clang-format"
clang-format --dry-run --Werror "${files[@]}"
echo "== clang-tidy"
mapfile -t units < <(printf '%s\n' "${files[@]}" | grep '\.cpp$')
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option 2>/dev/null |
  tee /tmp/hue-lint.$$ | grep -E 'warning:|error:' || true
if grep -qE 'warning:|error:' /tmp/hue-lint.$$; then rm -f /tmp/hue-lint.$$; exit 1; fi
rm -f /tmp/hue-lint.$$
echo "lint: clean"
