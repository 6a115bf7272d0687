#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine; does nothing
# when everything is already there. Quiet unless something goes wrong.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in g++-mingw-w64-i686 wine wine32:i386 cmake ninja-build g++ clang \
         libclang-rt-14-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
         nlohmann-json3-dev libcli11-dev nettle-dev valgrind xvfb xdotool imagemagick libxml2-utils \
         chromium chromium-driver python3-selenium; do
  have "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
{
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
} >"$log" 2>&1 || { cat "$log" >&2; echo "install-deps: failed" >&2; exit 1; }
rm -f "$log"
