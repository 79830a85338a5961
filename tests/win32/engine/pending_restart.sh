#!/usr/bin/env bash
# A DeletePending file is really deleted at the restart: an infected file that
# another program reads is scanned, the reader ends, `wineboot -r` restarts
# the prefix, and the file must then be gone.
#   pending_restart.sh <engine_test.exe> <hold_file.exe>
set -uo pipefail
engine_test=$1 holder=$2
eval "$("$TARVIX_WINE_ENV" vars)"
fail() { echo "FAILED: $*"; exit 1; }

folder=$TARVIX_WINE_STATE/engine-restart
rm -rf "$folder" && mkdir -p "$folder"
file=$folder/pending-restart.bin

"$TARVIX_WINE_ENV" exec "$engine_test" --leave-pending "$holder" "$file" || fail "the scan did not leave a pending deletion"
[ -e "$file" ] || fail "the file was deleted before the restart"

"$TARVIX_WINE" wineboot -r >"$folder/wineboot.log" 2>&1 </dev/null || fail "wineboot -r: $(cat "$folder/wineboot.log")"
for _ in $(seq 300); do [ -e "$file" ] || break; sleep 0.1; done
[ -e "$file" ] && fail "the file is still there after the restart"
echo "ok: gone after the restart"
rm -rf "$folder"
