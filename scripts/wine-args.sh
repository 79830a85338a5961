# Turns the program's arguments from Unix form into what the program sees
# under Wine; sourced by run.sh. After `convert_arguments ARGS...`:
#   WINE_ARGS   the arguments to pass
#   SILENT      1 when one of them is /silent
# The option words (/silent, /restart, /log=..., in any case) are never taken
# for paths; the file after /log= is converted when its folder exists; any
# other argument is converted when it names an existing file or folder.

to_wine_path() {
  local p
  p=$(realpath -m -- "$1")
  printf 'Z:%s' "${p//\//\\}"
}

convert_arguments() {
  WINE_ARGS=()
  SILENT=0
  local a lower file
  for a in "$@"; do
    lower=${a,,}
    case $lower in
      /silent) SILENT=1; WINE_ARGS+=("$a") ;;
      /restart) WINE_ARGS+=("$a") ;;
      /log=*)
        file=${a:5}
        if [ -n "$file" ] && [ -d "$(dirname -- "$file")" ]; then
          WINE_ARGS+=("${a:0:5}$(to_wine_path "$file")")
        else
          WINE_ARGS+=("$a")
        fi ;;
      *)
        if [ -e "$a" ]; then WINE_ARGS+=("$(to_wine_path "$a")"); else WINE_ARGS+=("$a"); fi ;;
    esac
  done
}
