#!/usr/bin/env bash
# Installs what is missing, checks the shell scripts, builds with warnings as
# errors and runs every test, in two builds:
# - build/: Release, as a user builds it, with debug information besides
#   (the same machine code: -g changes no instruction; gdb needs it to stop
#   the end-to-end scripts' programs at an inlined function). Every test
#   runs on it, the end-to-end scripts included.
# - build-fuzz/: clang with AddressSanitizer and UndefinedBehaviorSanitizer
#   (tests/fuzz/fuzz.cmake): the unit tests again under the sanitizers, and a
#   short run of each fuzz target.
# Once build/ is built its tests start, and build-fuzz/ builds beside them at
# a lower priority: the end-to-end scripts mostly wait on their programs'
# pauses. The tests of each build run in parallel.
set -euo pipefail

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# The end-to-end scripts spend most of their time waiting (their programs'
# pauses, the emulator): twice as many tests at once as cores, at least 8. Not
# many more: a debugger that attaches or a signal sent at a moment of a run
# comes too late on a machine that has far more of them than cores.
test_jobs=$((jobs * 2 > 8 ? jobs * 2 : 8))

msx_bat=$(find . -path './build*' -prune -o -name msx.bat -type f -print)
# The files a script sources are checked with it (msx.bat's parts, lib.sh),
# where the variables they share are known.
# shellcheck disable=SC2086 # one path per line, no blanks in them
shellcheck --check-sourced --external-sources --source-path=SCRIPTDIR \
  scripts/*.sh .ci/run $msx_bat tests/e2e/*.sh bench/*.sh

# No circle of includes among the folders.
bash scripts/include-graph.sh >/dev/null

# Every C++ file as the tree's .clang-format would make it.
sh scripts/check-format.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DBRAMBLE_WERROR=ON &
release_configure=$!
mkdir -p build-fuzz
cmake -S . -B build-fuzz -C tests/fuzz/fuzz.cmake -DBRAMBLE_WERROR=ON >build-fuzz/configure.log 2>&1 ||
  { cat build-fuzz/configure.log >&2; exit 1; }
wait "$release_configure"
cmake --build build -j "$jobs"

# Every test of the Release build, in a session of its own, so that it can be
# ended whole when this script is; its output follows once it is done.
release_log=build/test.log
setsid --wait ctest --test-dir build -j "$test_jobs" --timeout 300 --output-on-failure >"$release_log" 2>&1 &
release_tests=$!
trap 'kill -TERM -- -"$release_tests" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

echo "test.sh: build/ built in ${SECONDS}s; its tests run while build-fuzz/ builds"
sanitizer=0
# Its tests as many at once as the Release build's: many of them wait on
# programs in pseudo-terminals.
nice -n 10 cmake --build build-fuzz -j "$jobs" &&
  ctest --test-dir build-fuzz -LE e2e -j "$test_jobs" --timeout 300 --output-on-failure || sanitizer=1
echo "test.sh: build-fuzz/ built and tested at ${SECONDS}s"

release=0
wait "$release_tests" || release=1
trap - EXIT
echo "test.sh: the tests of build/ done at ${SECONDS}s"
echo "=== The tests of the Release build (build/) ==="
cat "$release_log"

[ "$sanitizer" = 0 ] || echo "FAILED: the sanitizer build (build-fuzz/), above" >&2
[ "$release" = 0 ] || echo "FAILED: tests of the Release build (build/), above" >&2
[ "$sanitizer" = 0 ] && [ "$release" = 0 ]
