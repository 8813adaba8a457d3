#!/bin/sh
# Builds the front-end, lays out the demo front-end directory demo-frontend/
# at the top of the repository, and starts the launcher in it. The demo data is
# made only on the first run, so a second run keeps what the updates changed;
# `rm -rf demo-frontend` starts afresh.
set -eu

cd "$(dirname "$0")/.."

sh scripts/install-deps.sh

cmake -S . -B build
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
cmake --install build --prefix demo-frontend

if [ ! -e demo-frontend/system/msx.bin ]; then
  xml=$(dpkg -L openmsx-data 2>/dev/null | grep '/softwaredb\.xml$' | head -n 1 || true)
  [ -n "$xml" ] || xml=/usr/share/openmsx/softwaredb.xml
  build/demo/make_demo_data "$xml" demo-frontend
fi

cd demo-frontend
exec ./launcher
