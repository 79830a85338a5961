#!/usr/bin/env bash
# Files per second over one generated tree (100,000 files by default, one in
# a thousand infected), on a warm cache, side by side: tarvix-scan (a release
# build without sanitizers, in a dry run so that every pass sees the same
# tree), a minimal POSIX loop (readdir, open, read 64 bytes, fstat, close)
# with one and with two threads, and clamscan -r with a two-entry hash
# database. Installs Debian's clamav when it is missing. (Two scan workers
# beside the walk, commit 81f2b54, gained 1.02 to 1.13 times here: the
# scanner keeps one thread.)
#   tests/bench/cli/run.sh [files]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${TARVIX_BUILD:-$root/build}/bench-cli
files=${1:-100000}

mkdir -p "$build"
cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DTARVIX_SANITIZE=OFF >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build/native" --target tarvix-scan make_scan_tree minimal_posix_loop >&2
scanner=$build/native/tarvix-scan
loop=$build/native/tests/bench/cli/minimal_posix_loop

if ! command -v clamscan >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clamav >/dev/null
fi

tree=$build/tree-$files
if [ ! -f "$tree.done" ]; then
  rm -rf "$tree"
  "$build/native/make_scan_tree" "$tree" "$files" 1000 >"$tree.infected"
  touch "$tree.done"
fi
# Two hash entries (md5:size:name) of the two infected files' kinds.
database=$build/tarvix.hdb
: >"$database"
for kind in exe ini; do
  sample=$tree/$(grep -m1 "\.$kind\$" "$tree.infected")
  echo "$(md5sum <"$sample" | cut -d' ' -f1):$(stat -c %s "$sample"):Tarvix.$kind" >>"$database"
done

# Best of three runs, after one that warms the cache.
measure() {
  local label=$1 best=""
  shift
  "$@" >/dev/null 2>&1 || true
  for _ in 1 2 3; do
    local start end seconds
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    seconds=$(awk "BEGIN { print $end - $start }")
    if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best=$seconds; fi
  done
  printf '%-34s %8.3f s %12.0f files/s\n' "$label" "$best" "$(awk "BEGIN { print $files / $best }")"
}

echo "scan of $files files (one in 1000 infected), $(nproc) cores, warm cache, best of 3"
measure "tarvix-scan --dry-run" "$scanner" -q -n "$tree"
measure "minimal POSIX loop, 1 thread" "$loop" "$tree" 1
measure "minimal POSIX loop, 2 threads" "$loop" "$tree" 2
measure "clamscan -r (2 hash entries)" clamscan -r --no-summary --infected -d "$database" "$tree"
