#!/usr/bin/env bash
# Prints the Wine architecture this machine can run: win32 when the kernel
# runs Wine's 32-bit loader, else win64 (a kernel without IA-32 emulation).
if /usr/lib/wine/wine --version >/dev/null 2>&1; then echo win32; else echo win64; fi
