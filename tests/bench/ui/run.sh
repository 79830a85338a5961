#!/usr/bin/env bash
# The time of a dialog scan against a silent scan of the same tree (30,000
# clean files by default) under the same Wine, as a ratio, and the longest
# time that the dialog took to answer a message during its scan.
#   tests/bench/ui/run.sh [files]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${TARVIX_BUILD:-$root/build}/bench-ui
files=${1:-30000}
arch=$("$root/scripts/wine-arch.sh")
case $arch in
  win32) toolchain=mingw-i686.cmake ;;
  *) toolchain=mingw-x86_64.cmake ;;
esac

mkdir -p "$build"
cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
  -DCMAKE_BUILD_TYPE=MinSizeRel >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build/windows" --target TarvixRemoval scan_bench >&2
# Lowercase, since the silent run lowercases its command line.
tree=$build/tree
python3 "$root/tests/e2e/ui/scan/make_tree.py" "$tree" "$files"

export TARVIX_WINE_STATE=$build/wine TARVIX_WINE_ARCH=$arch
trap '"$root/scripts/wine-env.sh" stop; "$root/scripts/wine-env.sh" stop-display' EXIT
"$root/scripts/wine-env.sh" start-display
"$root/scripts/wine-env.sh" start
echo "dialog scan and silent scan of $files files ($arch Wine $(/usr/lib/wine/wine64 --version 2>/dev/null || true))"
"$root/scripts/wine-env.sh" exec "$build/windows/tests/e2e/ui/scan/bench/scan_bench.exe" \
  "$build/windows/TarvixRemoval.exe" "$tree"
