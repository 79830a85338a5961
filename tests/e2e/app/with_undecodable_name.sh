#!/usr/bin/env bash
# Makes FOLDER afresh with one empty file whose Unix name is 90 bytes that are
# not UTF-8, then ".exe", and runs a Windows test program under Wine. Wine
# shows each such byte as U+FFFD, three bytes in UTF-8: the name is 274 bytes
# long in the program's code page, more than the ANSI listing's buffer holds.
# Linux allows 255 bytes in a name, so this is how a test here gets what
# Windows gives for a name of 100 Chinese characters (300 bytes).
#   with_undecodable_name.sh FOLDER TEST_EXE ARGS...
set -euo pipefail
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder"
name=$(printf '\377%.0s' $(seq 90))
: >"$folder/$name.exe"
exec "$TARVIX_WINE_ENV" exec "$@"
