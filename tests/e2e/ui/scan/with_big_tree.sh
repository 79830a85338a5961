#!/usr/bin/env bash
# Makes the big tree (once) and runs a scan test program under Wine.
#   with_big_tree.sh BIG_TREE FILES TEST_EXE ARGS...
set -euo pipefail
tree=$1 files=$2
shift 2
python3 "$(dirname "$0")/make_tree.py" "$tree" "$files"
exec "$TARVIX_WINE_ENV" exec "$@"
