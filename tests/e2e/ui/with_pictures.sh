#!/usr/bin/env bash
# Runs a dialog test program under Wine and turns the BMP pictures that it
# leaves in PICTURE_FOLDER into PNG files there.
#   with_pictures.sh PICTURE_FOLDER TEST_EXE ARGS...
set -uo pipefail
pictures=$1
shift
eval "$("$TARVIX_WINE_ENV" vars)"
mkdir -p "$pictures"
"$TARVIX_WINE_ENV" exec "$@"
status=$?
for bmp in "$pictures"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit $status
