#!/usr/bin/env bash
# Checks the built module: it exports exactly KOP_getVersion, KOP_init and
# KOP_enumComponent, undecorated, and (the Windows DLL) imports nothing but
# KERNEL32, USER32, SHLWAPI and msvcrt, and is at most 64 KiB stripped (it is
# linked stripped; the budget keeps runtime code that nothing asked for, such
# as a C99 printf, from creeping back in). The DLL has no thread-local-storage
# directory (Windows would refuse its DisableThreadLibraryCalls) and does not
# take atexit or _onexit from msvcrt (their lists run at process exit, after
# the module may have been unloaded; the module keeps its own).
#   check-module.sh pe  <objdump> <hueworkshop.dll>
#   check-module.sh elf <nm>      <hueworkshop.so>
set -euo pipefail
kind=$1 tool=$2 file=$3
expected=$'KOP_enumComponent\nKOP_getVersion\nKOP_init'
fail=0

case $kind in
pe)
  dump=$("$tool" -p "$file")
  # Names listed under "[Ordinal/Name Pointer] Table": lines "[   0] NAME".
  exports=$(printf '%s\n' "$dump" |
    awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && /^[ \t]*\[ *[0-9]+\]/ {print $NF; next} t && NF==0 {t=0}' |
    sort)
  imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}' | sort -fu)
  echo "exports:"; printf '  %s\n' $exports
  echo "imports:"; printf '  %s\n' $imports
  if [ "$exports" != "$expected" ]; then
    echo "FAIL: exports are not exactly the three KOP_ functions"; fail=1
  fi
  while read -r dll; do
    [ -z "$dll" ] && continue
    case ${dll,,} in
      kernel32.dll|user32.dll|shlwapi.dll|msvcrt.dll) ;;
      *) echo "FAIL: imports $dll"; fail=1 ;;
    esac
  done <<<"$imports"
  if ! grep -qix 'kernel32.dll' <<<"$imports"; then
    echo "FAIL: no KERNEL32 import (the entry point calls DisableThreadLibraryCalls)"; fail=1
  fi
  # "Entry 9 RVA SIZE Thread Storage Directory [.tls]": both zero when absent.
  tls=$(printf '%s\n' "$dump" | awk '$1 == "Entry" && $2 == "9" {print $3, $4}')
  echo "TLS directory: ${tls:-?}"
  if [ "$tls" != "00000000 00000000" ]; then
    echo "FAIL: the DLL has a TLS directory ($tls)"; fail=1
  fi
  # Imported names: "  vma  hint  NAME" lines inside the import tables.
  if printf '%s\n' "$dump" | grep -qiE '^[[:space:]]*[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+(atexit|_onexit|__dllonexit)$'; then
    echo "FAIL: the DLL takes an exit list from the C runtime"; fail=1
  fi
  size=$(stat -c %s "$file")
  budget=65536
  echo "size: $size bytes (budget $budget)"
  if [ "$size" -gt "$budget" ]; then
    echo "FAIL: the DLL is $size bytes, over its budget of $budget"; fail=1
  fi
  if ! grep -qi '^[[:space:]]*[0-9a-f]*[[:space:]]*[0-9]*[[:space:]]*_vsnwprintf$' <<<"$dump"; then
    echo "FAIL: wide formatting does not go through msvcrt's _vsnwprintf"; fail=1
  fi
  ;;
elf)
  exports=$("$tool" -D --defined-only "$file" | awk '{print $NF}' | sort)
  echo "exports:"; printf '  %s\n' $exports
  if [ "$exports" != "$expected" ]; then
    echo "FAIL: dynamic exports are not exactly the three KOP_ functions"; fail=1
  fi
  ;;
*)
  echo "usage: $0 pe|elf TOOL FILE"; exit 2 ;;
esac

if [ $fail -ne 0 ]; then exit 1; fi
echo "module checks passed"
