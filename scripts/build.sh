#!/usr/bin/env bash
# Configures and builds one of the project's builds below $TARVIX_BUILD
# (default: build/ in the checkout) and prints its folder.
#   build.sh native    portable rules, unit tests, fuzzers, native scanner (clang, sanitizers)
#   build.sh native-release   the native scanner for users: optimised, no sanitizers
#                      (then: cmake --install "$TARVIX_BUILD/native-release")
#   build.sh win32     the product, TarvixRemoval.exe for 32-bit Windows
#   build.sh win64     the same sources for x86_64 Windows
# Wine tests are registered in the Windows build that this machine's Wine runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVIX_BUILD:-$root/build}
kind=${1:?native, native-release, win32 or win64}
arch=$("$root/scripts/wine-arch.sh")
case $kind in
  native) args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug) ;;
  native-release) args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release
                        -DTARVIX_SANITIZE=OFF) ;;
  win32) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel) ;;
  win64) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel) ;;
  *) echo "build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac
[ "$kind" = "$arch" ] && args+=(-DTARVIX_WINE_TESTS=ON)
mkdir -p "$build"
cmake -S "$root" -B "$build/$kind" -G Ninja "${args[@]}" >"$build/$kind.configure.log" 2>&1 \
  || { cat "$build/$kind.configure.log" >&2; exit 1; }
cmake --build "$build/$kind" >&2
echo "$build/$kind"
