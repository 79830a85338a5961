#!/usr/bin/env bash
# The Wine test bed: a prefix, its wineserver and an Xvfb display, all
# kept under $TARVIX_WINE_STATE (inside the build tree for tests).
# $TARVIX_WINE is the loader to start Windows programs with.
#
#   wine-env.sh start           make a fresh prefix and keep its server running
#   wine-env.sh stop            stop the server and remove the prefix
#   wine-env.sh start-display   start Xvfb on a free display
#   wine-env.sh stop-display    stop that Xvfb
#   wine-env.sh exec PROG ARGS  run a Windows program in the prefix; its output
#                               goes through a file, since wineserver and its
#                               services would keep a pipe open
#   wine-env.sh vars            print the environment as shell assignments
#   wine-env.sh prefix DIR      make a prefix in DIR if it has none
set -uo pipefail

state=${TARVIX_WINE_STATE:?set TARVIX_WINE_STATE to the folder that holds the prefix}
prefix=$state/prefix

# A 32-bit prefix where the kernel runs 32-bit programs; elsewhere (kernels
# without IA-32 emulation) a 64-bit prefix for the x86_64 build of the program.
arch=${TARVIX_WINE_ARCH:-$("$(dirname "$0")/wine-arch.sh")}
if [ "$arch" = win32 ]; then wine=wine; else wine=/usr/lib/wine/wine64; fi
export WINEARCH=$arch WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} TARVIX_WINE=$wine
# Wine reads Unix file names and arguments in the locale's character set: a
# locale that is not UTF-8 (C, POSIX) would turn every name outside ASCII
# into other characters before the program sees it.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
# No Mono or Gecko installers, no menu entries on the host desktop.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}
[ -f "$state/display" ] && export DISPLAY=":$(cat "$state/display")"

# Creates a prefix in $1 unless it has one. Wine draws window frames itself
# (Managed=N) so that screenshots under a bare Xvfb show whole windows.
make_prefix() {
  local dir=$1
  [ -f "$dir/system.reg" ] && return 0
  mkdir -p "$dir"
  WINEPREFIX=$dir $wine wineboot -i >"$state/wineboot.log" 2>&1 </dev/null || {
    cat "$state/wineboot.log" >&2; return 1; }
  WINEPREFIX=$dir $wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    >>"$state/wineboot.log" 2>&1 </dev/null
}

case ${1:-} in
  start)
    mkdir -p "$state"
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # A persistent server outlives each test program, so that what a program
    # wrote (wininit.ini, the registry) is seen before a new session boots.
    setsid wineserver -p >/dev/null 2>&1 </dev/null &
    make_prefix "$prefix"
    ;;
  stop)
    wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
    rm -rf "$prefix"
    ;;
  start-display)
    mkdir -p "$state"
    rm -f "$state/display"
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
      3>"$state/display.tmp" >"$state/xvfb.log" 2>&1 </dev/null &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do [ -s "$state/display.tmp" ] && break; sleep 0.1; done
    [ -s "$state/display.tmp" ] || { cat "$state/xvfb.log" >&2; exit 1; }
    tr -d '\n' <"$state/display.tmp" >"$state/display"
    ;;
  stop-display)
    # Xvfb removes its own lock file when it ends on a signal.
    if [ -f "$state/xvfb.pid" ]; then
      pid=$(cat "$state/xvfb.pid")
      kill "$pid" 2>/dev/null
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -f "$state/xvfb.pid" "$state/display" "$state/display.tmp"
    ;;
  exec)
    shift
    out=$(mktemp "$state/exec.XXXXXX")
    $wine "$@" >"$out" 2>&1 </dev/null
    rc=$?
    cat "$out"
    rm -f "$out"
    exit $rc
    ;;
  vars)
    echo "export TARVIX_WINE=$wine WINEARCH=$WINEARCH WINEPREFIX='$WINEPREFIX' WINEDEBUG='$WINEDEBUG' WINEDLLOVERRIDES='$WINEDLLOVERRIDES'"
    [ -n "${LC_ALL:-}" ] && echo "export LC_ALL='$LC_ALL'"
    [ -n "${DISPLAY:-}" ] && echo "export DISPLAY='$DISPLAY'"
    ;;
  prefix)
    mkdir -p "$state"
    make_prefix "${2:?prefix folder}"
    ;;
  *)
    sed -n '2,14p' "$0" >&2
    exit 2
    ;;
esac
