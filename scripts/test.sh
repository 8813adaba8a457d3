#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
set -euo pipefail

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure

# Second build with clang, AddressSanitizer and UndefinedBehaviorSanitizer:
# the unit tests again under the sanitizers, and a short run of each fuzz
# target (the end-to-end scripts run once, above).
cmake -S . -B build-fuzz -C tests/fuzz/fuzz.cmake
cmake --build build-fuzz -j "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure -LE e2e
