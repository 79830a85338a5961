#!/usr/bin/env bash
# What watching costs, side by side: a writer makes COUNT files of 1 KiB
# (50,000 by default; open, write, close) with no watcher running at all,
# and in a folder that tarvix-scan --watch watches, best of five,
# alternating (the watch started and stopped for each round, as its mark
# covers the whole file system); the same for a program appending 200,000
# lines of 201 bytes to its own log in a folder outside the watched tree,
# with the watcher's processor time for it; then in a folder that ClamAV's
# clamonacc watches (clamd with a database of the two files' hashes,
# clamonacc --fdpass --remove), best of three. Each writer's wall time and
# its own processor time are kept, the second being the steadier measure on
# a busy machine. Then, for both watchers:
# the time from a worm copy's close to its removal while the writer runs
# (one file in 500 a copy, then one in 100), the processor time they take over 10 s while
# nothing is written, their peak resident memory, and tarvix-scan's peak
# while it watches a tree of 100,000 folders that files are written into.
# Last, tarvix-scan under a hostile load (see below).
# Installs Debian's clamav-daemon when it is missing.
#   tests/bench/scanner/watch_run.sh [count]
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
count=${1:-50000}
[ "$(id -u)" -eq 0 ] || { echo "watch_run.sh: fanotify needs root" >&2; exit 2; }

build_release tarvix-scan make_scan_tree watch_writer log_appender
writer=$build/native/tests/bench/scanner/watch_writer
appender=$build/native/tests/bench/scanner/log_appender

install_for clamonacc clamav-daemon

worm_samples

work=$(mktemp -d "$build/watch.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  umount -l "$work/hostile" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/none" "$work/tarvix" "$work/clam" "$work/db" "$work/elsewhere"

# Empties a writer's folder; clamonacc may still be removing an earlier run's
# copies from it.
empty() { find "$1" -ignore_readdir_race -mindepth 1 -delete; }

# Waits (up to 60 s) until FILE holds TEXT.
wait_for() {
  for _ in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "watch_run.sh: no '$2' in $1" >&2; cat "$1" >&2; exit 1
}

start_tarvix() {
  : >"$work/tarvix.err"
  "$scanner" --watch --log "$work/tarvix.log" "$work/tarvix" >"$work/tarvix.out" 2>"$work/tarvix.err" &
  tarvix=$!
  pids+=("$tarvix")
  wait_for "$work/tarvix.err" "watching"
}
stop_tarvix() {
  kill "$tarvix"
  wait "$tarvix" 2>/dev/null || true
}
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ticks_ms() { echo $(($1 * 1000 / $(getconf CLK_TCK))); }

# Keeps in best[KEY] the smaller of it and SECONDS.
keep_best() {
  if [ -z "${best[$1]:-}" ] || awk -v a="$2" -v b="${best[$1]}" 'BEGIN {exit !(a < b)}'; then best[$1]=$2; fi
}
# Runs a writer (COMMAND...) and keeps its best wall time in best[KEY] and
# its best processor time in best[KEY-cpu]: on a busy machine the second is
# the steadier measure of what the watch costs it.
measure() {
  local key=$1 out
  shift
  out=$("$@")
  keep_best "$key" "$(awk '/^seconds/ {print $2}' <<<"$out")"
  keep_best "$key-cpu" "$(awk '/^processor/ {print $2}' <<<"$out")"
}
declare -A best
spent=()
lines=200000
for round in 1 2 3 4 5; do
  empty "$work/none"
  sync
  measure none "$writer" "$work/none" "$count"
  rm -f "$work/elsewhere/app.log"
  measure outside-none "$appender" "$work/elsewhere/app.log" "$lines"
  start_tarvix
  empty "$work/tarvix"
  sync
  measure tarvix "$writer" "$work/tarvix" "$count"
  rm -f "$work/elsewhere/app.log"
  before=$(cpu "$tarvix")
  measure outside-tarvix "$appender" "$work/elsewhere/app.log" "$lines"
  spent+=("$(ticks_ms $(($(cpu "$tarvix") - before)))")
  stop_tarvix
  echo "round $round: none ${best[none]} s, tarvix ${best[tarvix]} s (best so far); log outside: watcher ${spent[-1]} ms" >&2
done

for file in "$program" "$script"; do
  echo "$(md5sum <"$file" | cut -d' ' -f1):$(stat -c %s "$file"):Tarvix.$(basename "$file")"
done >"$work/db/tarvix.hdb"
# clamd runs as clamav, whose own reads clamonacc must not hear again.
mkdir -p "$work/clamd"
chown clamav "$work/clamd"
chmod 755 "$work" "$work/db"
cat >"$work/clamd.conf" <<CONF
LocalSocket $work/clamd/clamd.sock
DatabaseDirectory $work/db
LogFile $work/clamd/clamd.log
Foreground yes
User clamav
OnAccessIncludePath $work/clam
OnAccessExcludeUname clamav
OnAccessExtraScanning yes
CONF
clamd --config-file="$work/clamd.conf" >"$work/clamd.out" 2>&1 &
pids+=("$!")
clamd=$!
for _ in $(seq 600); do [ -S "$work/clamd/clamd.sock" ] && break; sleep 0.1; done
clamonacc --foreground --fdpass --remove --config-file="$work/clamd.conf" --log="$work/onacc.log" \
  >"$work/onacc.out" 2>&1 &
onacc=$!
pids+=("$onacc")
# clamonacc says nothing when its watch is up: a copy removed shows it.
for _ in $(seq 600); do
  cp "$program" "$work/clam/probe.exe"
  sleep 0.1
  [ -e "$work/clam/probe.exe" ] || break
done
[ ! -e "$work/clam/probe.exe" ] || { echo "watch_run.sh: clamonacc removes nothing" >&2; cat "$work/onacc.out" >&2; exit 1; }

for round in 1 2 3; do
  empty "$work/clam"
  sync
  measure clam "$writer" "$work/clam" "$count"
done
start_tarvix

idle() {  # processor ticks of the given processes over 10 s of nothing written
  local before=0 after=0 pid
  for pid in "$@"; do before=$((before + $(cpu "$pid"))); done
  sleep 10
  for pid in "$@"; do after=$((after + $(cpu "$pid"))); done
  echo "$(ticks_ms $((after - before))) ms"
}
peak() { awk '/^VmHWM/ {print $2 / 1024 " MiB"}' "/proc/$1/status"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
# One row: KEY's best wall and processor times, and their ratios to BASE's.
row() {
  printf '%-30s %9s %7s %11s %7s\n' "$1" "${best[$2]}" "$(ratio "${best[$2]}" "${best[$3]}")" \
    "${best[$2-cpu]}" "$(ratio "${best[$2-cpu]}" "${best[$3-cpu]}")"
}
printf '%-30s %9s %7s %11s %7s\n' "writer, $count files" seconds ratio processor ratio
for where in none tarvix clam; do row "$where" "$where" none; done
printf '%-30s %9s %7s %11s %7s\n' "log of $lines lines, outside" seconds ratio processor ratio
for where in none tarvix; do row "$where" "outside-$where" outside-none; done
echo "watcher's processor time for the log outside, each round: ${spent[*]} ms"
for every in 500 100; do
  for where in tarvix clam; do
    empty "$work/$where"
    echo "latency ($where, a copy in $every): $("$writer" "$work/$where" "$count" "$program" "$every" | tail -n 1)"
  done
done
echo "idle processor over 10 s: tarvix-scan $(idle "$tarvix"), clamd + clamonacc $(idle "$clamd" "$onacc")"
echo "peak resident: tarvix-scan $(peak "$tarvix"), clamd $(peak "$clamd"), clamonacc $(peak "$onacc")"

# 100,000 folders (316 of 316), files written into 2,000 of them.
mkdir -p "$work/folders"
(cd "$work/folders" && for a in $(seq 316); do mkdir "$a"; (cd "$a" && mkdir $(seq 316)); done)
"$scanner" --watch "$work/folders" >/dev/null 2>"$work/folders.err" &
folders=$!
pids+=("$folders")
wait_for "$work/folders.err" "watching"
for i in $(seq 2000); do echo x >"$work/folders/$((RANDOM % 316 + 1))/$((RANDOM % 316 + 1))/f$i"; done
cp "$program" "$work/folders/316/316/last.exe"
for _ in $(seq 600); do [ -e "$work/folders/316/316/last.exe" ] || break; sleep 0.1; done
echo "peak resident watching 99,856 folders: tarvix-scan $(peak "$folders")"

# Under a hostile load: one user closes a large clean file in mbox form as
# fast as she can (opened for writing, closed), mail is appended to a
# 512 MiB mailbox every 100 ms, and meanwhile another user's writer makes
# files with a worm copy among them: the time from each copy's close to its
# removal. Then the processor time one small delivery costs the watcher, in
# a mailbox of 1 MiB and in one of 512 MiB.
# On a file system of its own (a tmpfs), where no other program's writes
# reach the watcher's mark.
hostile=$work/hostile
mkdir -p "$hostile"
mount -t tmpfs -o size=2g tarvix-bench "$hostile"
mkdir -p "$hostile/mail" "$hostile/plain" "$hostile/quarantine"
chmod 700 "$hostile/quarantine"
chown nobody "$hostile/mail"
python3 "$root/tests/bench/scanner/make_maildir.py" --mbox "$hostile/small.mbox" 400 1000000000 "$program" "$script" \
  >/dev/null
# Clean mailboxes of 1 MiB and 512 MiB, and a large clean file in mbox form.
grow() {  # writes SOURCE again and again to TARGET until it holds SIZE bytes
  : >"$2"
  while [ "$(stat -c %s "$2")" -lt "$3" ]; do cat "$1" >>"$2"; done
}
grow "$hostile/small.mbox" "$hostile/mail/box1" $((1 << 20))
grow "$hostile/small.mbox" "$hostile/mail/box512" $((512 << 20))
grow "$hostile/small.mbox" "$hostile/mail/big.mbox" $((300 << 20))
chown nobody "$hostile/mail/"*
delivery=$hostile/delivery
printf 'From mailer@example.org Sat Jan  1 00:00:00 2022\nFrom: a@example.org\nTo: carl@example.org\nSubject: news\n\n%s\n\n' \
  "$(head -c 600 /dev/zero | tr '\0' 'n')" >"$delivery"

"$scanner" --watch --mail --archives --quarantine "$hostile/quarantine" --log "$hostile/watch.log" "$hostile/mail" \
  "$hostile/plain" >/dev/null 2>"$hostile/watch.err" &
watcher=$!
pids+=("$watcher")
wait_for "$hostile/watch.err" "watching"
nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# The watcher's processor time so far, in ns: every thread's.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{sum += $1} END {printf "%.0f\n", sum}'; }
# Waits until the watcher's processor time stands still for a second.
settle() {
  local before after
  before=$(cpu_ns "$watcher")
  while sleep 1; after=$(cpu_ns "$watcher"); [ "$after" != "$before" ]; do before=$after; done
}
# First deliveries: each mailbox read whole once, as any first check is.
for box in box1 box512; do "${nobody[@]}" sh -c "cat '$delivery' >>'$hostile/mail/$box'"; done
settle

"${nobody[@]}" sh -c "while :; do : >>'$hostile/mail/big.mbox'; done" &
closer=$!
pids+=("$closer")
"${nobody[@]}" sh -c "while :; do cat '$delivery' >>'$hostile/mail/box512'; sleep 0.1; done" &
appender=$!
pids+=("$appender")
echo "latency under a hostile load (a copy in 100): $("$writer" "$hostile/plain" 20000 "$program" 100 | tail -n 1)"
kill "$closer" "$appender"
wait "$closer" "$appender" 2>/dev/null || true
settle

for box in box1 box512; do
  before=$(cpu_ns "$watcher")
  for _ in $(seq 50); do "${nobody[@]}" sh -c "cat '$delivery' >>'$hostile/mail/$box'"; sleep 0.1; done
  settle
  after=$(cpu_ns "$watcher")
  echo "processor time per delivery into $box: $(( (after - before) / 50 / 1000 )) us"
done
