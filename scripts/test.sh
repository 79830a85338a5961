#!/usr/bin/env bash
# Sets everything up and runs every test: the native unit tests and fuzzers,
# the checks of the 32-bit product, and the Wine tests of the Windows build
# that this machine's Wine runs (32-bit where the kernel allows, else x86_64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
mkdir -p "${TARVIX_BUILD:-$root/build}"
arch=$("$root/scripts/wine-arch.sh")

native=$("$root/scripts/build.sh" native)
product=$("$root/scripts/build.sh" win32)
builds=("$native" "$product")
if [ "$arch" = win64 ]; then
  builds+=("$("$root/scripts/build.sh" win64)")
fi

status=0
for b in "${builds[@]}"; do
  echo "== ctest in $b"
  ctest --test-dir "$b" --output-on-failure -j2 "$@" || status=1
done
exit $status
