#!/usr/bin/env bash
# Sets everything up, builds the program and runs it under Wine with the
# arguments given: the dialog by default, a silent scan with /silent.
# Unix paths among the arguments become Wine drive paths (Z:\...): the
# program's own option words are never taken for paths, the file after /log=
# is converted when its folder exists, and any other argument is converted
# when it names an existing file or folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
arch=$("$root/scripts/wine-arch.sh")
mkdir -p "${TARVIX_BUILD:-$root/build}"
build=$("$root/scripts/build.sh" "$arch")

export TARVIX_WINE_STATE=${TARVIX_HOME:-$HOME/.local/share/tarvix-removal}/$arch
eval "$("$root/scripts/wine-env.sh" vars)"
"$root/scripts/wine-env.sh" prefix "$WINEPREFIX"

to_wine_path() {
  local p
  p=$(realpath -m -- "$1")
  printf 'Z:%s' "${p//\//\\}"
}

args=()
silent=0
for a in "$@"; do
  lower=${a,,}
  case $lower in
    /silent) silent=1; args+=("$a") ;;
    /restart) args+=("$a") ;;
    /log=*)
      file=${a:5}
      if [ -n "$file" ] && [ -d "$(dirname -- "$file")" ]; then
        args+=("${a:0:5}$(to_wine_path "$file")")
      else
        args+=("$a")
      fi ;;
    *)
      if [ -e "$a" ]; then args+=("$(to_wine_path "$a")"); else args+=("$a"); fi ;;
  esac
done

if [ "$silent" = 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "run: the dialog needs a display (DISPLAY is not set)." >&2
  echo "run: a silent scan works without one, for example: $0 /silent /log=scan.log ~/Downloads" >&2
  exit 1
fi
exec "$TARVIX_WINE" "$build/TarvixRemoval.exe" "${args[@]}"
