#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, and
# only those that are missing. Plain sh, so it runs from sh and from bash.
set -eu

# The demo menu takes SHA1 from libcrypto, zip archives from libzip, XML
# from expat and plain Latin for titles from ICU; the emulator (openmsx, with the free C-BIOS system ROMs in
# cbios) plays the games and runs in the end-to-end test.
# dpkg-dev (dpkg-shlibdeps), file and man-db build and check the Debian package.
PACKAGES="build-essential cmake g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev tmux faketime gdb clang libclang-rt-14-dev openmsx-data python3 libssl-dev libzip-dev libexpat1-dev libicu-dev libpng-dev zip openmsx cbios shellcheck clang-format dpkg-dev file man-db"

missing=""
for package in $PACKAGES; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing="$missing $package"
  fi
done

[ -n "$missing" ] || exit 0

echo "Installing:$missing"
as_root=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=sudo
  else
    echo "Not root and no sudo: please install$missing" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update
# shellcheck disable=SC2086 # one word per package
$as_root apt-get install -y $missing
