#!/usr/bin/env bash
# The reliability runs at full length, natively (ASan + UBSan) and under wine:
# allocation-failure sweeps, 100,000 whole lives in one process, 1,000 loads
# and unloads of the real module, the reporter under a debugger and as a real
# box under Xvfb; then the long fuzz campaign (fuzz/campaign.sh: every target
# to ten million executions on several cores). Prints the figures each run
# measured.
#
#   SOAK_LIVES   lives in the soak (default 100000)
#   RELOADS      loads of the module (default 1000)
#   NATIVE_BUILD build directory of the native-debug preset (default build/native-debug)
#   WIN32_BUILD  build directory of the win32 preset (default build/win32)
#   CAMPAIGN     0 skips the fuzz campaign (its settings: fuzz/campaign.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
lives=${SOAK_LIVES:-100000}
reloads=${RELOADS:-1000}
native=${NATIVE_BUILD:-build/native-debug}
win32=${WIN32_BUILD:-build/win32}
export HUE_WINEPREFIX=${HUE_WINEPREFIX:-$root/$win32/wineprefix}
logs=$root/$native/reliability-logs
mkdir -p "$logs"

bash scripts/install-deps.sh || exit 1
failed=()
step() { # step NAME LOG COMMAND...: runs, keeps the log, notes a failure
  local name=$1 log=$2
  shift 2
  echo "== $name"
  if "$@" >"$log" 2>&1; then
    echo "   passed"
  else
    echo "   FAILED (log: $log)"
    failed+=("$name")
  fi
  grep -E '^\[ (soak|reload) ' "$log" | sed 's/^/   /'
  grep -E '^(ok|FAIL):' "$log" | sed 's/^/   /'
}
points() { # total failure points of the sweeps in a log
  awk '/^\[ sweep/ { n += $(NF-2) } END { print n + 0 }' "$1"
}

echo "== build: native-debug and win32"
cmake --preset native-debug -B "$native" >/dev/null &&
  cmake --build "$native" --target reliability_alloc reliability_soak reliability_reload >/dev/null ||
  { echo "native build failed"; exit 1; }
cmake --preset win32 -B "$win32" >/dev/null &&
  cmake --build "$win32" --target reliability_alloc reliability_soak reliability_reload \
    debug_runner >/dev/null || { echo "win32 build failed"; exit 1; }

nbin=$root/$native/bin
wbin=$root/$win32/bin
wine_run=$root/cmake/wine-run.sh

step "native: allocation-failure sweeps" "$logs/alloc-native.log" "$nbin/reliability_alloc"
echo "   failure points exercised: $(points "$logs/alloc-native.log")"
step "native: $lives lives" "$logs/soak-native.log" env HUE_SOAK_LIVES="$lives" "$nbin/reliability_soak"
step "native: $reloads loads of hueworkshop.so" "$logs/reload-native.log" \
  env HUE_RELOADS="$reloads" bash -c "cd '$nbin' && ./reliability_reload"

step "wine: allocation-failure sweeps" "$logs/alloc-wine.log" \
  bash -c "cd '$wbin' && '$wine_run' ./reliability_alloc.exe"
echo "   failure points exercised: $(points "$logs/alloc-wine.log")"
step "wine: $lives lives" "$logs/soak-wine.log" \
  bash -c "cd '$wbin' && HUE_SOAK_LIVES=$lives '$wine_run' ./reliability_soak.exe"
step "wine: $reloads loads of hueworkshop.dll" "$logs/reload-wine.log" \
  bash -c "cd '$wbin' && HUE_RELOADS=$reloads '$wine_run' ./reliability_reload.exe"
step "wine: the reporter under a debugger" "$logs/debugger-wine.log" \
  bash -c "cd '$wbin' && '$wine_run' ./debug_runner.exe"
step "wine + Xvfb: the assertion box" "$logs/box-wine.log" \
  bash tests/reliability/win32/box_test.sh "$wbin" "$root/$win32/artifacts/box"
echo "   screenshots: $win32/artifacts/box/cancel.png, $win32/artifacts/box/ok.png"

if [ "${CAMPAIGN:-1}" != 0 ]; then
  echo "== fuzz campaign"
  if bash fuzz/campaign.sh 2>&1 | tee "$logs/campaign.log" | sed 's/^/   /'; then
    echo "   passed"
  else
    echo "   FAILED (log: $logs/campaign.log)"
    failed+=("fuzz campaign")
  fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "reliability: ${#failed[@]} run(s) failed: ${failed[*]}"
  exit 1
fi
echo "reliability: every run passed"
