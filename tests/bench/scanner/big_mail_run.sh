#!/usr/bin/env bash
# Mail at the speed of the disk: tarvix-scan --mail --dry-run over one mbox
# of plain messages of about 2 KiB (512 MiB by default) and a maildir of the
# same messages, then both again with one message in 100 carrying the worm
# (its program file or script, base64, beside a text part). Beside each
# scan, its floor: reading the same bytes (`cat MBOX | wc -l`, or every file
# of the maildir through one cat). Warm cache, best of three after a warm-up,
# with the scan's peak resident memory; checks that the scan finds every
# infected message and nothing else.
#   tests/bench/scanner/big_mail_run.sh [MiB]
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
mebibytes=${1:-512}

build_release tarvix-scan make_scan_tree

worm_samples

work=$(mktemp -d "$build/big-mail.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Makes (once) the corpus with one message in EVERY infected (0: none) in
# $build/big-mail-MiB-EVERY: mbox, maildir/ and the infected numbers.
corpus() {
  local made=$build/big-mail-$mebibytes-$1
  if [ ! -f "$made.done" ]; then
    rm -rf "$made"
    mkdir -p "$made"
    python3 "$root/tests/bench/scanner/make_mail_corpus.py" "$made/mbox" "$made/maildir" "$mebibytes" "$1" \
      "$program" "$script" >"$made/infected"
    touch "$made.done"
  fi
  echo "$made"
}

# One row: the floor and the scan of TARGET (an mbox or a maildir) holding
# MESSAGES messages of which INFECTED carry the worm.
row() {
  local label=$1 target=$2 messages=$3 infected=$4 floor seconds kib bytes found
  if [ -d "$target" ]; then
    read -r floor _ < <(best bash -c "find '$target' -type f -print0 | xargs -0 cat | wc -l")
  else
    read -r floor _ < <(best bash -c "cat '$target' | wc -l")
  fi
  read -r seconds kib < <(best "$scanner" -q -n --mail "$target")
  found=$("$scanner" -n --mail "$target" | grep -c ' FOUND$' || true)
  if [ "$found" -ne "$infected" ]; then
    echo "big_mail_run.sh: $label: $found found, $infected infected" >&2
    exit 1
  fi
  bytes=$(du -sb --apparent-size "$target" | cut -f1)
  printf '| %-22s | %6.2f s | %6.2f s | %8.1f × | %6.0f MiB/s | %10.0f | %7d KiB |\n' "$label" "$floor" "$seconds" \
    "$(awk "BEGIN { print $seconds / $floor }")" "$(awk "BEGIN { print $bytes / 1048576 / $seconds }")" \
    "$(awk "BEGIN { print $messages / $seconds }")" "$kib"
}

echo "$mebibytes MiB of mail, $(nproc) cores, warm cache, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "| corpus                 |    floor |     scan | scan/floor |   scan speed | messages/s | peak memory |"
echo "|------------------------|----------|----------|------------|--------------|------------|-------------|"
for every in 0 100; do
  made=$(corpus "$every")
  messages=$(find "$made/maildir/cur" -type f | wc -l)
  infected=$(wc -l <"$made/infected")
  kind=$([ "$every" -eq 0 ] && echo "plain" || echo "1 % infected")
  row "mbox, $kind" "$made/mbox" "$messages" "$infected"
  row "maildir, $kind" "$made/maildir" "$messages" "$infected"
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
