#!/usr/bin/env bash
# Sets everything up, builds the program and runs it under Wine with the
# arguments given: the dialog by default, a silent scan with /silent.
# Unix paths among the arguments become Wine drive paths (see wine-args.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-args.sh"
convert_arguments "$@"
if [ "$SILENT" = 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "run: the dialog needs a display (DISPLAY is not set)." >&2
  echo "run: a silent scan works without one, for example: $0 /silent /log=scan.log ~/Downloads" >&2
  exit 1
fi

"$root/scripts/setup.sh"
arch=$("$root/scripts/wine-arch.sh")
mkdir -p "${TARVIX_BUILD:-$root/build}"
build=$("$root/scripts/build.sh" "$arch")

export TARVIX_WINE_STATE=${TARVIX_HOME:-$HOME/.local/share/tarvix-removal}/$arch
eval "$("$root/scripts/wine-env.sh" vars)"
"$root/scripts/wine-env.sh" prefix "$WINEPREFIX"

exec "$TARVIX_WINE" "$build/TarvixRemoval.exe" "${WINE_ARGS[@]}"
