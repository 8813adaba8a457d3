#!/usr/bin/env bash
# Installs what is missing, checks the shell scripts, builds with warnings as
# errors and runs every test.
set -euo pipefail

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

shellcheck --external-sources --source-path=SCRIPTDIR \
  scripts/*.sh .ci/run emulator/msx.bat tests/e2e/*.sh bench/*.sh

# No circle of includes among the folders.
bash scripts/include-graph.sh >/dev/null

# The everyday build: every test, the end-to-end scripts included.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAMBLE_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure

# Release, as a user builds it: the unit tests again, fully optimised.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBRAMBLE_WERROR=ON -DBRAMBLE_BENCH=OFF
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -LE 'e2e|fuzz'

# Second build with clang, AddressSanitizer and UndefinedBehaviorSanitizer:
# the unit tests again under the sanitizers, and a short run of each fuzz
# target (the end-to-end scripts run once, above).
cmake -S . -B build-fuzz -C tests/fuzz/fuzz.cmake -DBRAMBLE_WERROR=ON
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz --output-on-failure -LE e2e
