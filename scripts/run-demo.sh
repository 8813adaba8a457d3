#!/bin/sh
# Builds the front-end's programs and the demo data tool (no tests, no
# benchmarks) in build-demo/, lays out the demo front-end directory
# demo-frontend/ at the top of the repository, and starts the launcher in it.
# The demo data is made only on the first run, so a second run keeps what the
# updates changed; `rm -rf demo-frontend` starts afresh. Your own ROM files go
# into demo-frontend/roms/.
set -eu

cd "$(dirname "$0")/.."

sh scripts/install-deps.sh

cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DBRAMBLE_TESTS=OFF -DBRAMBLE_BENCH=OFF
cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" --target launcher update_utility loader zipcopy make_demo_data installed_machines
cmake --install build-demo --prefix demo-frontend --component frontend

if [ ! -e demo-frontend/system/msx.bin ]; then
  xml=$(dpkg -L openmsx-data 2>/dev/null | grep '/softwaredb\.xml$' | head -n 1 || true)
  [ -n "$xml" ] || xml=/usr/share/openmsx/softwaredb.xml
  build-demo/data_tool/make_demo_data "$xml" demo-frontend
fi

cd demo-frontend
exec ./launcher
