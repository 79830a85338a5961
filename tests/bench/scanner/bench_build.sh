# Sourced by the scanner's benchmarks: the optimised build they time, kept in
# $TARVIX_BUILD/bench-scanner, and the Debian packages of the peers they run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
build=${TARVIX_BUILD:-$root/build}/bench-scanner

# Configures and builds the optimised native build's TARGETS; sets $scanner.
build_release() {
  mkdir -p "$build"
  cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release -DTARVIX_SANITIZE=OFF >"$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; exit 1; }
  cmake --build "$build/native" --target "$@" >&2
  scanner=$build/native/tarvix-scan
}

# Sets $program and $script: the worm's two files, taken from those the
# generator says it made infected (beside them lie near misses of the same
# sizes, which are not the worm). Needs make_scan_tree built.
worm_samples() {
  local samples=$build/worm-samples made
  if [ ! -s "$samples.list" ]; then
    rm -rf "$samples"
    "$build/native/make_scan_tree" "$samples" 16 4 >"$samples.list"
  fi
  program="" script=""
  while read -r made; do
    case $(stat -c %s "$samples/$made") in
      38912) program=${program:-$samples/$made} ;;
      5483) script=${script:-$samples/$made} ;;
    esac
  done <"$samples.list"
}

# Installs Debian's PACKAGE when COMMAND is missing.
install_for() {
  command -v "$1" >/dev/null && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$2" >/dev/null
}

# Runs the command three times (after one warm-up) and prints the best
# "seconds peak-KiB" of `time`, kept in the caller's $work; the command
# named by $prepare, when set, runs before each.
best() {
  local best="" peak="" run seconds kib
  for run in 0 1 2 3; do
    [ -z "${prepare:-}" ] || $prepare
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r seconds kib < <(tail -n 1 "$work/time")
    [ "$run" -eq 0 ] && continue
    if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best=$seconds peak=$kib; fi
  done
  echo "$best $peak"
}
