#!/usr/bin/env bash
# The run command's conversion of Unix paths into Wine drive paths.
set -uo pipefail
. "$(dirname "$0")/../../../scripts/wine-args.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/Down loads"
passed=0 failed=0
expect() {  # expect "<what>" "<expected args joined by |>" args...
  local what=$1 expected=$2
  shift 2
  convert_arguments "$@"
  local actual
  actual=$(IFS='|'; echo "${WINE_ARGS[*]}")
  if [ "$actual" = "$expected" ]; then passed=$((passed + 1)); else
    echo "FAILED: $what: got [$actual] expected [$expected]"; failed=$((failed + 1)); fi
}
w() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

expect "option words stay, in any case" "/SILENT|/restart|/Restart" /SILENT /restart /Restart
expect "an existing folder is converted" "$(w "$dir/Down loads")" "$dir/Down loads"
cd "$dir" || exit 1
expect "a relative path becomes absolute" "$(w "$dir/Down loads")" "Down loads"
cd - >/dev/null || exit 1
expect "log file in an existing folder" "/log=$(w "$dir/scan.log")" "/log=$dir/scan.log"
expect "log prefix in capitals keeps its case" "/LOG=$(w "$dir/scan.log")" "/LOG=$dir/scan.log"
expect "log in a missing folder stays" "/log=$dir/missing/scan.log" "/log=$dir/missing/scan.log"
expect "empty log name stays" "/log=" "/log="
expect "missing path stays" "/no/such/path" "/no/such/path"
expect "Windows path stays" 'c:\data' 'c:\data'
convert_arguments /x /SiLeNt
[ "$SILENT" = 1 ] && passed=$((passed + 1)) || { echo "FAILED: /SiLeNt not seen as silent"; failed=$((failed + 1)); }
convert_arguments /silentx
[ "$SILENT" = 0 ] && passed=$((passed + 1)) || { echo "FAILED: /silentx taken for /silent"; failed=$((failed + 1)); }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
