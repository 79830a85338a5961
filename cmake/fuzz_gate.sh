#!/bin/sh
# One fuzz target's run in the test command: its seeds replayed, then a fixed
# number of inputs fuzzed from a fixed seed, starting from an emptied work
# corpus, so that a commit passes or fails the same way on every machine and
# every run. What else could steer the inputs is turned off: address layout
# randomisation, rereading the corpus folder every second, and the
# dictionary of compared values (the mail libraries compare addresses, which
# would then steer the mutations). Exploring with random seeds and all of
# libFuzzer's help is scripts/fuzz.sh.
#   fuzz_gate.sh <fuzzer> <work corpus> <runs> [seed folder]
set -eu
fuzzer=$1 corpus=$2 runs=$3
shift 3
rm -rf "$corpus"
mkdir -p "$corpus"
fixed_layout=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_layout="setarch $(uname -m) -R"
fi
exec $fixed_layout "$fuzzer" -seed=1 -runs="$runs" -reload=0 -use_cmp=0 -print_final_stats=1 "$corpus" "$@"
