#!/usr/bin/env bash
# Checks the shipped program file: a 32-bit GUI PE for Intel 80386 that
# imports nothing but the system's own DLLs, with its version 1.0.0.1.
#   check_product.sh <TarvixRemoval.exe> <objdump>
set -uo pipefail
exe=$1 objdump=$2
failed=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi; }

description=$(file -b "$exe")
check "PE32 GUI Intel 80386 ($description)" '[[ $description == "PE32 executable (GUI) Intel 80386"* ]]'

allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll comctl32.dll msvcrt.dll"
imports=$("$objdump" -p "$exe" | awk '/DLL Name:/ {print tolower($3)}')
check "imports some DLLs" '[ -n "$imports" ]'
for dll in $imports; do
  check "import $dll is a system DLL" '[[ " $allowed " == *" $dll "* ]]'
done

# VS_FIXEDFILEINFO: signature 0xFEEF04BD, struct version, then the file
# version 1.0.0.1 as two words (1.0 and 0.1).
check "version resource 1.0.0.1" \
  'od -An -tx1 -v "$exe" | tr -d " \n" | grep -q "bd04effe0000010000000100010000000000"'
exit $failed
