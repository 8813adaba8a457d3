#!/bin/sh
# check-package.sh BUILD_DIR: builds the Debian package from a configured
# build directory (cpack -G DEB) and checks it: its name, that it holds the
# command, the front-end's programs (executable), the man page, the desktop
# entry and nothing of the front-end directory layout, and that its
# dependencies hold the libraries' packages that dpkg-shlibdeps found, the
# emulator, and the recommended system ROMs and software database. Prints
# the package's path on success.
set -eu

build=${1:?usage: check-package.sh BUILD_DIR}
[ -f "$build/CPackConfig.cmake" ] || { echo "check-package: $build is no configured build directory" >&2; exit 2; }
build=$(cd "$build" && pwd)

fail() {
  echo "check-package: FAIL: $*" >&2
  exit 1
}

cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"
arch=$(dpkg --print-architecture)
package=$build/bramble_${version}_$arch.deb
rm -f "$package"
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack -G DEB failed"; }
[ -f "$package" ] || fail "cpack made no $package"

# The contents: one path a line, without the leading "./", with the mode.
contents=$(dpkg-deb -c "$package" | awk '{ path = $6; sub(/^\.\//, "", path); print $1, path }')
has() {
  printf '%s\n' "$contents" | grep -q -x -e "$1" || fail "the package lacks $2 (no line like '$1' in dpkg-deb -c)"
}
has '-rwxr-xr-x usr/bin/bramble' 'the command'
for program in launcher update.exe loader.exe installed_machines msx.bat zipcopy.exe make_demo_data; do
  has "-rwxr-xr-x usr/lib/bramble/$program" "the program $program"
done
has '-rw-r--r-- usr/lib/bramble/machines\.tsv' 'the settings table msx.bat reads'
# Each part msx.bat sources, as it names them.
# shellcheck disable=SC2016 # msx.bat's own text, not to be expanded
parts=$(sed -n 's|^\. "\$own_folder/\(msx_[a-z_]*\.sh\)"$|\1|p' "$(dirname "$0")/../emulator/msx.bat")
[ -n "$parts" ] || fail "no part of msx.bat found in emulator/msx.bat"
for part in $parts; do
  has "-rw-r--r-- usr/lib/bramble/$(printf '%s' "$part" | sed 's/\./\\./g')" "the part $part of msx.bat"
done
has '-rw-r--r-- usr/share/man/man1/bramble\.1\.gz' 'the man page'
has '-rw-r--r-- usr/share/applications/bramble\.desktop' 'the desktop entry'
has '-rw-r--r-- usr/share/doc/bramble/README\.md' 'the docs'
if printf '%s\n' "$contents" | grep -E -e ' usr/(launcher|loader\.exe|installed_machines|msx\.bat|update\.exe|system|update|roms)/?$'; then
  fail "the package holds the front-end directory layout"
fi
# The man page reads, and names this version.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$package" "$tmp"
MANWIDTH=80 man -l "$tmp/usr/share/man/man1/bramble.1.gz" 2>/dev/null | grep -q "bramble $version" ||
  fail "the man page does not read, or does not name bramble $version"
grep -q -x 'Terminal=true' "$tmp/usr/share/applications/bramble.desktop" || fail "the desktop entry opens no terminal"
[ "$("$tmp/usr/bin/bramble" --version)" = "bramble $version" ] || fail "bramble --version is not 'bramble $version'"
# msx.bat finds its parts beside itself, started from another folder: with no
# game chosen it says so (and not that a part is missing).
mkdir "$tmp/front-end"
said=$(cd "$tmp/front-end" && "$tmp/usr/lib/bramble/msx.bat" </dev/null 2>&1) || fail "msx.bat ended with $?: $said"
[ "$said" = "No game to start: system/game.key is missing or empty. Press any key." ] ||
  fail "msx.bat without a game said: $said"

# The control fields.
field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = bramble ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
depends=$(field Depends)
# One dependency a line, without its version.
listed() { printf '%s\n' "$1" | tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/^ *//' -e 's/ *$//'; }
needs() {
  listed "$2" | grep -q -x -E -e "$3" || fail "$1 lacks $3: '$2'"
}
needs Depends "$depends" 'libc6'
needs Depends "$depends" 'libstdc\+\+6'
needs Depends "$depends" 'libncursesw6|libtinfo6'
needs Depends "$depends" 'libzip4|libzip5'
needs Depends "$depends" 'openmsx'
# The libraries' entries carry the lowest versions that dpkg-shlibdeps found.
printf '%s\n' "$depends" | grep -q -E 'libc6 \(>= [0-9.]+\)' || fail "Depends has no versioned libc6: '$depends'"
recommends=$(field Recommends)
needs Recommends "$recommends" 'cbios'
needs Recommends "$recommends" 'openmsx-data'
echo "$package"
