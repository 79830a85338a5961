#!/usr/bin/env bash
# Makes a tree with linked folders under ROOT, then runs a Windows test
# program under Wine. Wine lists each Unix symbolic link to a folder with the
# reparse-point attribute, as Windows lists junctions and symbolic links:
#   ROOT/tree             the folder to scan, with sub/
#   ROOT/tree/self        -> .           the tree itself
#   ROOT/tree/sub/up      -> ..          the tree, from inside
#   ROOT/tree/parent      -> ..          the tree's parent, ROOT
#   ROOT/tree/out         -> ROOT/outside  a folder outside the tree
#   ROOT/outside/loop     -> ../tree     back into the tree
#   ROOT/start            -> tree        a link to give as the path to scan
# The test program writes the files.
#   with_link_tree.sh ROOT TEST_EXE ARGS...
set -euo pipefail
root=$1
shift
rm -rf "$root"
mkdir -p "$root/tree/sub" "$root/outside"
ln -s . "$root/tree/self"
ln -s .. "$root/tree/sub/up"
ln -s .. "$root/tree/parent"
ln -s "$root/outside" "$root/tree/out"
ln -s ../tree "$root/outside/loop"
ln -s tree "$root/start"
exec "$TARVIX_WINE_ENV" exec "$@"
