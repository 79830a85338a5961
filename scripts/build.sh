#!/usr/bin/env bash
# Configures and builds one of the project's builds below $TARVIX_BUILD
# (default: build/ in the checkout) and prints its folder.
#   build.sh native    portable rules, unit tests, fuzzers, native scanner (clang, sanitizers)
#   build.sh native-release   the native scanner for users: optimised, no sanitizers
#                      (then: cmake --install "$TARVIX_BUILD/native-release")
#   build.sh package   the Debian package of the native scanner, built like
#                      native-release with Debian's hardening flags (in
#                      $TARVIX_BUILD/package); prints the .deb's path
#   build.sh win32     the product, TarvixRemoval.exe for 32-bit Windows
#   build.sh win64     the same sources for x86_64 Windows
# Wine tests are registered in the Windows build that this machine's Wine runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVIX_BUILD:-$root/build}
kind=${1:?native, native-release, package, win32 or win64}
arch=$("$root/scripts/wine-arch.sh")
case $kind in
  native) args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug) ;;
  native-release) args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release
                        -DTARVIX_SANITIZE=OFF) ;;
  package) flags() { (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
           args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release
                 -DTARVIX_SANITIZE=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
                 "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)"
                 "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)") ;;
  win32) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel) ;;
  win64) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel) ;;
  *) echo "build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac
[ "$kind" = "$arch" ] && args+=(-DTARVIX_WINE_TESTS=ON)
mkdir -p "$build"
cmake -S "$root" -B "$build/$kind" -G Ninja "${args[@]}" >"$build/$kind.configure.log" 2>&1 \
  || { cat "$build/$kind.configure.log" >&2; exit 1; }
if [ "$kind" = package ]; then
  # The scanner and its documents only, then CPack's DEB generator.
  cmake --build "$build/$kind" --target tarvix-scan tarvix-scan-man tarvix-scan-changelog >&2
  rm -f "$build/$kind"/tarvix-scan_*.deb
  (cd "$build/$kind" && cpack -G DEB) >"$build/$kind.cpack.log" 2>&1 || { cat "$build/$kind.cpack.log" >&2; exit 1; }
  debs=("$build/$kind"/tarvix-scan_*.deb)
  [ -f "${debs[0]}" ] || { cat "$build/$kind.cpack.log" >&2; exit 1; }
  echo "${debs[0]}"
  exit 0
fi
cmake --build "$build/$kind" >&2
echo "$build/$kind"
