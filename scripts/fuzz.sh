#!/usr/bin/env bash
# Explores with the fuzz targets: each one (or each named) in turn, on both
# cores, from random seeds, for SECONDS (default 600). What they find is kept
# outside the source tree, in $TARVIX_FUZZ_DIR (default ~/.cache/tarvix-fuzz),
# one folder per target: corpus/ (grows from run to run) and findings/
# (crash-*, leak-*, timeout-*, oom-*: each replays alone as
# `FUZZER findings/crash-...`). One line per target at the end; the status is
# 1 when anything was found. The test command's deterministic runs are
# cmake/fuzz_gate.sh; a finding, once fixed, becomes a seed there.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=600
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
out=${TARVIX_FUZZ_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvix-fuzz}

"$root/scripts/setup.sh"
build=$("$root/scripts/build.sh" native)
mapfile -t all < <(find "$build/tests" -name '*_fuzz' -type f -executable -printf '%f\n' | sort -u)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

# The last figure a libFuzzer log gives for `name` (e.g. "cov"), or 0.
last_figure() { grep -o "$1: [0-9]*" "${@:2}" 2>/dev/null | awk '{print $NF}' | sort -n | tail -n 1 || true; }

found=0
lines=()
for target in "${targets[@]}"; do
  # The newest: a build folder kept across moves of the tests may hold old copies.
  fuzzer=$(find "$build/tests" -name "$target" -type f -executable -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
  [ -n "$fuzzer" ] || { echo "fuzz.sh: no fuzz target '$target' (there are: ${all[*]})" >&2; exit 2; }
  seeds=$(find "$root/tests" -type d -path "*/corpus/$target" | head -n 1)
  work=$out/$target
  mkdir -p "$work/corpus" "$work/findings" "$work/logs"
  rm -f "$work"/logs/fuzz-*.log
  touch "$work/logs/started"
  echo "== $target: $seconds s on 2 cores, corpus and findings in $work" >&2
  (cd "$work/logs" && "$fuzzer" -jobs=2 -workers=2 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" ${seeds:+"$seeds"} >/dev/null 2>&1) || true
  logs=("$work"/logs/fuzz-*.log)
  runs=$(grep -h 'stat::number_of_executed_units:' "${logs[@]}" 2>/dev/null | awk '{s += $2} END {print s + 0}')
  coverage=$(last_figure cov "${logs[@]}")
  features=$(last_figure ft "${logs[@]}")
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/findings" -type f -newer "$work/logs/started" | wc -l)
  [ "$findings" -eq 0 ] || found=1
  lines+=("$(printf '%-22s %12s runs  cov %6s  ft %7s  corpus %6s  findings %s' \
    "$target" "$runs" "${coverage:-0}" "${features:-0}" "$corpus" "$findings")")
done
printf '%s\n' "${lines[@]}"
exit $found
