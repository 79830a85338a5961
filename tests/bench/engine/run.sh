#!/usr/bin/env bash
# Files per second of a walk-and-scan over a generated tree (100,000 files by
# default, a few hundred of them worm-sized with a worm header, none
# infected): the engine under Wine beside a minimal Win32 walker (find, open,
# read 64 bytes, size, close) under the same Wine, and the portable engine
# natively over the in-memory double. Each Wine program runs twice in turn;
# the first pass also warms the file cache.
#   tests/bench/engine/run.sh [files]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${TARVIX_BUILD:-$root/build}/bench
files=${1:-100000}
arch=$("$root/scripts/wine-arch.sh")
case $arch in
  win32) toolchain=mingw-i686.cmake ;;
  *) toolchain=mingw-x86_64.cmake ;;
esac

# Optimised builds without sanitizers, of the benchmark programs only.
configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
}
mkdir -p "$build"
configure_and_build "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build/windows" --target engine_walk_bench minimal_walk_bench >&2
configure_and_build "$build/native" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DTARVIX_SANITIZE=OFF
cmake --build "$build/native" --target engine_walk_bench_native >&2

# The tree: folders of 100 files in folders of 100 folders.
tree=$build/tree-$files
if [ ! -f "$tree.done" ]; then
  rm -rf "$tree"
  python3 - "$tree" "$files" <<'PY'
import os, random, sys
tree, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
for i in range(count):
    folder = os.path.join(tree, "d%d" % (i // 10000), "d%d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    if i % 333 == 0:   # worm-sized, worm header, wrong checksum
        data = (b"MZ" if i % 2 else b"[S") + rng.randbytes((38912 if i % 2 else 5483) - 2)
    else:
        data = rng.randbytes(i % 512)
        if i % 5 == 0 and len(data) >= 2:
            data = b"MZ" + data[2:]
    with open(os.path.join(folder, "f%d%s" % (i, ".exe" if i % 3 == 0 else ".txt")), "wb") as f:
        f.write(data)
PY
  touch "$tree.done"
fi

export TARVIX_WINE_STATE=$build/wine TARVIX_WINE_ARCH=$arch
trap '"$root/scripts/wine-env.sh" stop' EXIT
"$root/scripts/wine-env.sh" start
wine_run() { "$root/scripts/wine-env.sh" exec "$@"; }
bench=$build/windows/tests/win32/engine/bench
echo "walk-and-scan of $files files ($arch Wine $(/usr/lib/wine/wine64 --version 2>/dev/null || true))"
for pass in 1 2; do
  echo "pass $pass"
  wine_run "$bench/minimal_walk_bench.exe" "$tree"
  wine_run "$bench/engine_walk_bench.exe" "$tree"
done
"$build/native/tests/bench/engine/engine_walk_bench_native" "$files"
