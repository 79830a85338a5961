#!/usr/bin/env bash
# Times tarvix-scan --mail against clamscan -r over one generated maildir
# (20,000 messages by default, one in 50 carrying the worm as an attachment),
# clamscan with a database that holds the two files' hashes; both must find
# the same infected messages. Warm cache, best of three (clamscan: one run).
# Installs Debian's clamav when it is missing.
#   tests/bench/scanner/mail_run.sh [messages]
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
messages=${1:-20000}

build_release tarvix-scan make_scan_tree

install_for clamscan clamav

worm_samples

maildir=$build/maildir-$messages
if [ ! -f "$maildir.done" ]; then
  rm -rf "$maildir"
  python3 "$root/tests/bench/scanner/make_maildir.py" "$maildir" "$messages" 50 "$program" "$script" \
    | sort >"$maildir.infected"
  touch "$maildir.done"
fi
database=$build/tarvix-mail.hdb
: >"$database"
for sample in "$program" "$script"; do
  echo "$(md5sum <"$sample" | cut -d' ' -f1):$(stat -c %s "$sample"):Tarvix.$(basename "$sample")" >>"$database"
done

# Both must find the same messages.
"$scanner" -n --mail "$maildir" | sed -n "s|^$maildir/\(.*\) (message .*    FOUND\$|\1|p" | sort -u >"$build/ours" || true
clamscan -r --no-summary --infected -d "$database" "$maildir" 2>/dev/null \
  | sed -n "s|^$maildir/\(.*\): .* FOUND\$|\1|p" | sort -u >"$build/theirs" || true
echo "infected messages made: $(wc -l <"$maildir.infected"); found by tarvix-scan: $(wc -l <"$build/ours");" \
  "by clamscan: $(wc -l <"$build/theirs")"
if ! diff -q "$maildir.infected" "$build/ours" >/dev/null || ! diff -q "$build/ours" "$build/theirs" >/dev/null; then
  echo "the two do not find the same messages" >&2
  exit 1
fi

best() {
  local best="" _
  "$@" >/dev/null 2>&1 || true
  for _ in 1 2 3; do
    local start end seconds
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    seconds=$(awk "BEGIN { print $end - $start }")
    if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best=$seconds; fi
  done
  echo "$best"
}
echo "scan of $messages messages, $(nproc) cores, warm cache"
ours=$(best "$scanner" -q -n --mail "$maildir")
printf '%-36s %8.3f s %10.0f messages/s\n' "tarvix-scan --mail --dry-run" "$ours" "$(awk "BEGIN { print $messages / $ours }")"
start=$(date +%s.%N)
clamscan -r --no-summary --infected -d "$database" "$maildir" >/dev/null 2>&1 || true
end=$(date +%s.%N)
theirs=$(awk "BEGIN { print $end - $start }")
printf '%-36s %8.3f s %10.0f messages/s\n' "clamscan -r (2 hash entries), one run" "$theirs" \
  "$(awk "BEGIN { print $messages / $theirs }")"
printf 'tarvix-scan is %.1f times as fast\n' "$(awk "BEGIN { print $theirs / $ours }")"
