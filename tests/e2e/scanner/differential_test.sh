#!/usr/bin/env bash
# The native scanner and the Windows program find the same files: one
# generated tree (infected files among thousands of clean ones and near
# misses), one copy for each since both remove what they find, and both sets
# of found files equal to the set the generator made.
#   differential_test.sh <TarvixRemoval.exe> <native build folder>
set -uo pipefail
program=$1 native=$2
scanner=$native/tarvix-scan maker=$native/make_scan_tree
if [ ! -x "$scanner" ] || [ ! -x "$maker" ]; then
  echo "FAILED: no $scanner or $maker: build the native build first (scripts/build.sh native)"
  exit 1
fi
eval "$("${TARVIX_WINE_ENV:?}" vars)"
drive=$WINEPREFIX/drive_c
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-differential.XXXXXX")
trap 'rm -rf "$work" "$drive/difftree" "$drive/difftree.log"' EXIT
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else echo "FAILED: $1"; failed=$((failed + 1)); fi; }

files=3000
"$maker" "$work/tree" $files 97 | sort >"$work/expected" || { echo "FAILED: the tree was not made"; exit 1; }
infected=$(wc -l <"$work/expected")
check "the tree has infected files ($infected)" '[ "$infected" -ge 20 ]'
cp -a "$work/tree" "$work/native"
cp -a "$work/tree" "$work/native1"
rm -rf "$drive/difftree"
cp -a "$work/tree" "$drive/difftree"

"$scanner" -q -l "$work/native.log" "$work/native" >"$work/native.out" 2>&1
status=$?
check "the native scanner's exit status is 1 ($status)" '[ $status -eq 1 ]'
"$scanner" -q -j 1 -l "$work/native1.log" "$work/native1" >"$work/native1.out" 2>&1
status=$?
check "the native scanner's exit status with one job is 1 ($status)" '[ $status -eq 1 ]'
"$TARVIX_WINE" "$program" /silent '/log=C:\difftree.log' 'C:\difftree' >"$work/wine.out" 2>&1 </dev/null
check "the Windows program wrote its log" '[ -f "$drive/difftree.log" ]'

# The found files, as paths below the root with '/' between folders.
sed -n "s|^$work/native/\(.*\)    DELETED\$|\1|p" "$work/native.log" | sort >"$work/native.found"
sed -n "s|^$work/native1/\(.*\)    DELETED\$|\1|p" "$work/native1.log" | sort >"$work/native1.found"
tr -d '\r' <"$drive/difftree.log" | sed -n 's|^c:\\difftree\\\(.*\)    DELETED$|\1|p' | tr '\\' '/' | sort \
  >"$work/windows.found"
check "the native scanner found what was made" 'diff "$work/expected" "$work/native.found"'
check "the native scanner with one job found what was made" 'diff "$work/expected" "$work/native1.found"'
check "the Windows program found what was made" 'diff "$work/expected" "$work/windows.found"'
check "both logs give the same totals" \
  '[ "$(tail -n 2 "$work/native.log")" = "$(tr -d "\r" <"$drive/difftree.log" | tail -n 2)" ]'
check "the one-job log gives the same totals" '[ "$(tail -n 2 "$work/native.log")" = "$(tail -n 2 "$work/native1.log")" ]'
left=$((files - infected))
check "the native copy keeps every other file" '[ "$(find "$work/native" -type f | wc -l)" -eq $left ]'
check "the Windows copy keeps every other file" '[ "$(find "$drive/difftree" -type f | wc -l)" -eq $left ]'

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
