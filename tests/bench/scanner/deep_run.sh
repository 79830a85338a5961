#!/usr/bin/env bash
# Times tarvix-scan over chains of folders with 255-byte names, each inside
# the one before, with an infected program at the bottom: seconds and peak
# resident memory for each depth, in a dry run with one job and with the
# default jobs, then in a run that removes the copy. Time should grow with
# the depth and memory hardly at all, also past the descriptor limit.
# tarvix-scan is a release build without sanitizers. The chains are kept in
# the build folder for the next run (removing one takes minutes); the copy at
# the bottom is written again before each depth.
#   tests/bench/scanner/deep_run.sh [depth...]   (default: 5000 10000 20000 40000)
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
depths=("$@")
[ ${#depths[@]} -gt 0 ] || depths=(5000 10000 20000 40000)

build_release tarvix-scan make_scan_tree

# Runs a command with its output in a file; prints its seconds, processor
# seconds (less shaken by a busy machine), peak resident memory in MiB and
# exit status.
measure() {
  python3 - "$@" <<'EOF'
import os, sys, time
out = os.open(os.environ["OUT"], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.dup2(out, 1)
    os.dup2(out, 2)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
cpu = usage.ru_utime + usage.ru_stime
print(f"{time.monotonic() - start:.3f} {cpu:.3f} {usage.ru_maxrss / 1024:.1f} {os.waitstatus_to_exitcode(status)}")
EOF
}

export OUT=$build/deep-out.txt
echo "chains of 255-byte names, $(nproc) cores, descriptor limit $(ulimit -Sn) (hard $(ulimit -Hn))"
printf '%8s  %-22s %9s %9s %10s  %s\n' depth run seconds "cpu s" "peak MiB" result
for depth in "${depths[@]}"; do
  chain=$build/chain-$depth
  "$build/native/make_scan_tree" --chain "$chain" "$depth"
  # A dry run finds the copy; the last run removes it.
  for run in "-j 1, dry run:-n -j 1:Infected found:  1" "default -j, dry run:-n:Infected found:  1" \
             "default -j, removal::Removed:         1"; do
    IFS=: read -r label options expected <<<"$run"
    read -r seconds cpu peak status < <(measure "$scanner" $options "$chain")
    result="status $status"
    grep -q "^$expected\$" "$OUT" || result="$result, NOT '$expected'"
    printf '%8d  %-22s %9s %9s %10s  %s\n' "$depth" "$label" "$seconds" "$cpu" "$peak" "$result"
  done
done
rm -f "$OUT"
