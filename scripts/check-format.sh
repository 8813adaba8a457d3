#!/bin/sh
# check-format.sh: fails, naming them, when a C++ file of the tree is not as
# the tree's .clang-format would make it. `clang-format -i FILE` mends one.
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "check-format: clang-format is not installed" >&2; exit 2; }
bad=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "check-format: not as .clang-format would make them (clang-format -i mends them):" >&2
  printf '%s\n' "$bad" | sed 's/^/  /' >&2
  exit 1
fi
