#!/usr/bin/env bash
# Times tarvix-scan over one generated tree (100,000 files by default, one in
# a thousand infected) against two floors written for this benchmark: the
# size-filtered loop (fstatat for every entry, open and read only for a file
# of a signature size) on one thread and on 32 threads; and, warm only,
# clamscan -r with a two-entry hash database. Cold runs drop the page cache
# before each run (root only; skipped with a message otherwise); warm runs
# follow a run that fills it. Best of three, the programs taking turns.
# tarvix-scan is a release build without sanitizers, in a dry run so that
# every pass sees the same tree.
#   tests/bench/scanner/run.sh [files] [jobs...]   (jobs: the -j values to time; default: the default)
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
files=${1:-100000}
shift || true
jobs=("$@")

build_release tarvix-scan make_scan_tree size_filtered_loop
loop=$build/native/tests/bench/scanner/size_filtered_loop

install_for clamscan clamav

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

can_drop() { [ -w /proc/sys/vm/drop_caches ]; }
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# The commands to time, by label.
labels=() commands=()
add() { labels+=("$1"); commands+=("$2"); }
if [ ${#jobs[@]} -eq 0 ]; then
  add "tarvix-scan --dry-run (default -j)" "$scanner -q -n $tree"
else
  for j in "${jobs[@]}"; do add "tarvix-scan --dry-run -j $j" "$scanner -q -n -j $j $tree"; done
fi
add "size-filtered loop, 1 thread" "$loop $tree 1"
add "size-filtered loop, 32 threads" "$loop $tree 32"

# Best of three, in turns: every command's first run, then every second one...
measure() {
  local mode=$1 i round
  declare -ga best=()
  for i in "${!commands[@]}"; do best[i]=""; done
  if [ "$mode" = warm ]; then for i in "${!commands[@]}"; do ${commands[i]} >/dev/null 2>&1 || true; done; fi
  for round in 1 2 3; do
    for i in "${!commands[@]}"; do
      [ "$mode" = cold ] && drop_caches
      local start end seconds
      start=$(date +%s.%N)
      ${commands[i]} >/dev/null 2>&1 || true
      end=$(date +%s.%N)
      seconds=$(awk "BEGIN { print $end - $start }")
      if [ -z "${best[i]}" ] || awk "BEGIN { exit !($seconds < ${best[i]}) }"; then best[i]=$seconds; fi
    done
  done
  for i in "${!commands[@]}"; do
    printf '%-40s %8.3f s %12.0f files/s\n' "${labels[i]}" "${best[i]}" "$(awk "BEGIN { print $files / ${best[i]} }")"
  done
}

echo "scan of $files files (one in 1000 infected), $(nproc) cores, best of 3"
echo "-- warm cache"
measure warm
if can_drop; then
  echo "-- cold cache (page cache dropped before each run)"
  measure cold
else
  echo "-- cold cache: skipped, dropping the page cache needs root"
fi
echo "-- warm cache, for comparison"
start=$(date +%s.%N)
clamscan -r --no-summary --infected -d "$database" "$tree" >/dev/null 2>&1 || true
end=$(date +%s.%N)
printf '%-40s %8.3f s\n' "clamscan -r (2 hash entries), one run" "$(awk "BEGIN { print $end - $start }")"
