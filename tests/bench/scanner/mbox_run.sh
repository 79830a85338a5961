#!/usr/bin/env bash
# What cutting the worm's messages out of an mbox costs: one generated
# mailbox (20,000 messages by default, one in 1,000 carrying the worm),
# scanned (--dry-run), then cleaned with --quarantine from a fresh copy each
# time; warm cache, best of three, with the peak resident memory. Checks that
# the cleaned mailbox holds every other message and the quarantine every
# infected one.
#   tests/bench/scanner/mbox_run.sh [messages]
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
messages=${1:-20000}
[ "$(id -u)" -eq 0 ] || { echo "mbox_run.sh: the quarantine must be root's" >&2; exit 2; }

build_release tarvix-scan make_scan_tree

worm_samples

mailbox=$build/mbox-$messages
if [ ! -f "$mailbox.done" ]; then
  python3 "$root/tests/bench/scanner/make_maildir.py" --mbox "$mailbox" "$messages" 1000 "$program" "$script" \
    >"$mailbox.infected"
  touch "$mailbox.done"
fi
infected=$(wc -l <"$mailbox.infected")
work=$(mktemp -d "$build/mbox.XXXXXX")
trap 'rm -rf "$work"' EXIT

fresh_copy() {
  rm -rf "$work/q" "$work/inbox"
  mkdir -m 700 "$work/q"
  cp "$mailbox" "$work/inbox"
}

size=$(stat -c %s "$mailbox")
echo "mbox of $messages messages ($((size / 1048576)) MiB), $infected infected; $(nproc) cores, warm cache"
read -r seconds kib < <(prepare="" best "$scanner" -q -n --mail "$mailbox")
printf '%-48s %7.3f s %8.0f MiB/s %6d KiB peak\n' "tarvix-scan --mail --dry-run (scan)" "$seconds" \
  "$(awk "BEGIN { print $size / 1048576 / $seconds }")" "$kib"
read -r seconds kib < <(prepare=fresh_copy best "$scanner" -q --mail --quarantine "$work/q" "$work/inbox")
printf '%-48s %7.3f s %8.0f MiB/s %6d KiB peak\n' "tarvix-scan --mail --quarantine (scan and cut)" "$seconds" \
  "$(awk "BEGIN { print $size / 1048576 / $seconds }")" "$kib"

left=$(grep -c '^From ' "$work/inbox")
kept=$(find "$work/q" -name '*.eml' | wc -l)
echo "after the cut: $left messages in the mailbox, $kept in the quarantine"
if [ "$left" -ne $((messages - infected)) ] || [ "$kept" -ne "$infected" ]; then
  echo "mbox_run.sh: the cut lost or left messages" >&2
  exit 1
fi
