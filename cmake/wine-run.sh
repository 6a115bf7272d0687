#!/usr/bin/env bash
# Runs a win32 program under wine with a prefix that belongs to the build tree.
# The prefix is created once, under a lock, so parallel first runs do not race.
set -euo pipefail
: "${WINEPREFIX:=${HUE_WINEPREFIX:-${TMPDIR:-/tmp}/hueworkshop-wineprefix}}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  exec 9>&-
fi
exec wine "$@"
