#!/bin/bash
# The include graph between the folders of the tree, drawn from the sources:
# one line "FROM -> TO" for each folder whose files include a header of
# another folder (a folder's testing/ and compat/ counted as the folder
# itself). Fails, naming the folders, when the includes go round in a
# circle. With --product, only the programs' own files count (no test, no
# test helper).
#   scripts/include-graph.sh [--product]
set -euo pipefail
cd "$(dirname "$0")/.."

product=false
[ "${1:-}" = --product ] && product=true

folder_of() {
  local dir=${1%/*}
  [ "$dir" != "$1" ] || dir=.
  dir=${dir%/testing}
  dir=${dir%/compat}
  printf '%s\n' "$dir"
}

edges=$(
  git ls-files '*.cpp' '*.h' | while IFS= read -r file; do
    if $product; then
      case $file in *_test.cpp | */testing/* | tests/* | bench/*) continue ;; esac
    fi
    from=$(folder_of "$file")
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while IFS= read -r header; do
      [ -e "$header" ] || continue  # a header of the build, not of a folder
      to=$(folder_of "$header")
      [ "$from" = "$to" ] || printf '%s %s\n' "$from" "$to"
    done
  done | sort -u
)
printf '%s\n' "$edges" | sed 's/ / -> /'
# tsort names the folders of a loop on its standard error.
if ! loops=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
  printf 'include-graph: a circle of includes:\n%s\n' "$loops" >&2
  exit 1
fi
echo "include-graph: no circle"
