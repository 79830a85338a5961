#!/usr/bin/env bash
# Times Debian's Postfix carrying mail with no filter, with tarvix-scan
# --milter (over TCP and over a unix socket in Postfix's spool), with a
# filter that accepts all unread (Postfix's own cost of any filter) and
# with clamav-milter and clamd (a database of the worm's hashes, as
# mail_run.sh gives clamscan), in a container booted as the package tests
# boot one, relaying into Postfix's smtp-sink: 20 parallel sessions, mail of
# several sizes, 1 % with the worm. Prints the time, messages per second
# against no filter, processor time per message, the end-of-data reply
# latency (p50, p99) and how many infected messages each rejected, each the
# median of several rounds, then the latency over one session. As root.
#   tests/bench/scanner/milter_run.sh [messages [rounds]]
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
messages=${1:-2000}
rounds=${2:-3}
[ "$(id -u)" -eq 0 ] || { echo "milter_run.sh: boots a container: as root" >&2; exit 2; }

build_release make_scan_tree null_milter
worm_samples
deb=$("$root/scripts/build.sh" package)

PYTHONPATH="$root/tests/package" python3 "$root/tests/bench/scanner/milter_bench.py" \
  --deb "$deb" --program "$program" --null-milter "$build/native/tests/bench/scanner/null_milter" \
  --messages "$messages" --rounds "$rounds" --work "$build/milter"
