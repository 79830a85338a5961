#!/usr/bin/env bash
# "/restart" for real, in a throw-away prefix of its own. A first run,
# without /restart, schedules the deletion of a held file; once the holder has
# ended, a second run over a clean tree with /restart asks for the restart
# whatever it found, and Wine's restart steps then carry out the deletion.
#   restart_test.sh <TarvixRemoval.exe> <hold_file.exe> <write_infected.exe>
set -uo pipefail
program=$1 holder=$2 writer=$3
export TARVIX_WINE_STATE=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-restart.XXXXXX")
env_script=${TARVIX_WINE_ENV:?}
trap '"$env_script" stop; rm -rf "$TARVIX_WINE_STATE"' EXIT
"$env_script" start || exit 1
eval "$("$env_script" vars)"
drive=$WINEPREFIX/drive_c
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else echo "FAILED: $1"; failed=$((failed + 1)); fi; }
run() { "$TARVIX_WINE" "$@" >>"$TARVIX_WINE_STATE/programs.log" 2>&1 </dev/null; }
pending() { run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations; }
wait_for() { for _ in $(seq 200); do eval "$1" && return 0; sleep 0.1; done; return 1; }

mkdir -p "$drive/tree"
run "$writer" program 'C:\tree\held.exe'
check "the infected file was written" '[ -f "$drive/tree/held.exe" ]'
setsid "$TARVIX_WINE" "$holder" 'C:\tree\held.exe' 3 'C:\ready' >/dev/null 2>&1 </dev/null &
holder_pid=$!
check "the holder has the file" 'wait_for "[ -f \"$drive/ready\" ]"'

run "$program" /silent '/log=C:\first.txt' 'C:\tree'
check "the deletion waits for the restart" 'pending'
check "the held file is still there" '[ -f "$drive/tree/held.exe" ]'
kill "$holder_pid"
wait "$holder_pid"

mkdir -p "$drive/clean"
run "$program" /silent '/log=C:\scan.txt' 'C:\clean' /restart
status=$?
check "exit status 0 ($status)" '[ $status -eq 0 ]'
check "the log is complete, with no restart sentence" \
  '[ "$(cat "$drive/scan.txt")" = "$(printf "Detection and Removal tool for Tarvix\r\n\r\nInfected files          0\r\nCouldn'"'"'t open           0\r\n")" ]'
check "the restart carried out the scheduled deletion" 'wait_for "[ ! -e \"$drive/tree/held.exe\" ]"'
check "no deletion is left pending" '! pending'

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
