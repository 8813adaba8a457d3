#!/bin/bash
# The bramble command as installed in the system layout (bin/bramble, the
# programs in lib/bramble/), end to end in a fresh home:
# - --version prints the project's version, --help the usage, an unknown
#   option or a stray word is an error with status 2, a bad settings file
#   one with status 1 that names its line, before anything is made;
# - the first run, with "roms = ~/MSX games" in bramble.conf: it makes the
#   front-end directory under ~/.local/share with the data from openMSX's
#   software database, links roms to the folder, says where the ROM files go
#   and waits for Enter; then the launcher runs in place of bramble (the
#   same process), the menu shows the cartridge of that folder, and Enter
#   plays it in the real openMSX, headless;
# - a msx.bat of the user's own in the front-end directory is started in
#   place of the install's;
# - a second run with --roms DIR starts the menu at once, keeps the data,
#   and shows the games of DIR; Esc ends it with status 0.
E2E_SPEED=1 # the emulator keeps its own time: no faketime here
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/openmsx_lib.sh"
e2e_init "$1"
build=$1

# The system layout is what an install that names no component lays out.
usr=$E2E_WORK/usr
env -u BRAMBLE_INSTALL_LAYOUT cmake --install "$build" --prefix "$usr" >"$E2E_WORK/system-install.log" 2>&1 ||
  { cat "$E2E_WORK/system-install.log" >&2; e2e_fail "the system layout's install failed"; }
for file in launcher loader.exe msx.bat update.exe system roms; do
  [ ! -e "$usr/$file" ] || e2e_fail "a plain install laid out $file of the front-end directory"
done
bramble=$usr/bin/bramble
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || e2e_fail "no project version in $build/CMakeCache.txt"

e2e_openmsx_home
home=$E2E_OPENMSX_HOME
# bramble as a user starts it: this home, no XDG folders of the caller's.
in_home() { env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" "$@"; }

# 1. The command line, and a settings file it cannot take.
[ "$(in_home "$bramble" --version)" = "bramble $version" ] || e2e_fail "--version: $(in_home "$bramble" --version)"
in_home "$bramble" --help >"$E2E_WORK/help" || e2e_fail "--help ended with $?"
[ "$(head -n 1 "$E2E_WORK/help")" = "Usage: bramble [--roms DIR]" ] || e2e_fail "--help: $(head -n 1 "$E2E_WORK/help")"
for line in "--frobnicate:bramble: unknown option '--frobnicate'" "games:bramble: unexpected argument 'games'"; do
  status=0
  in_home "$bramble" "${line%%:*}" >"$E2E_WORK/out" 2>"$E2E_WORK/err" || status=$?
  [ "$status" = 2 ] || e2e_fail "bramble ${line%%:*}: status $status, not 2"
  [ "$(head -n 1 "$E2E_WORK/err")" = "${line#*:}" ] || e2e_fail "bramble ${line%%:*} said: $(cat "$E2E_WORK/err")"
  [ ! -s "$E2E_WORK/out" ] || e2e_fail "bramble ${line%%:*} wrote to standard output"
done
mkdir -p "$home/.config/bramble"
printf '# my settings\nroms: ~/MSX games\n' >"$home/.config/bramble/bramble.conf"
status=0
in_home "$bramble" 2>"$E2E_WORK/err" || status=$?
[ "$status" = 1 ] || e2e_fail "a bad settings file: status $status, not 1"
grep -qF "bramble.conf, line 2: not a setting" "$E2E_WORK/err" || e2e_fail "a bad settings file: $(cat "$E2E_WORK/err")"
[ ! -e "$home/.local" ] || e2e_fail "a bad settings file: the front-end directory was made all the same"

# 2. The first run.
[ -f /usr/share/openmsx/softwaredb.xml ] || e2e_skip "openMSX's software database is not installed (openmsx-data)"
e2e_need_openmsx
printf '# my settings\nroms = ~/MSX games\n' >"$home/.config/bramble/bramble.conf"
mkdir -p "$home/MSX games"
e2e_make_cartridge "$home/MSX games/Bramble_Test.rom" "BRAMBLE FROM THE ROM FOLDER"
frontend=$home/.local/share/bramble
e2e_start env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  "$bramble"
e2e_wait_text "Press Enter to open the menu." 60
# The messages as written, their lines joined again where the pane wrapped them.
said=$(e2e_screen -J)
for text in "bramble: made your front-end directory \"$frontend\"" \
  "bramble: put your ROM files (.rom, .mx1, .mx2, .col, .zip, ...) in \"$home/MSX games\""; do
  printf '%s\n' "$said" | grep -qxF -- "$text" || e2e_fail "the first run did not say: $text"
done
for file in system/msx.bin system/dumps.bin update/msx.dat update/update.dat; do
  [ -s "$frontend/$file" ] || e2e_fail "the first run made no $file"
done
[ "$(readlink "$frontend/roms")" = "$home/MSX games" ] || e2e_fail "roms is not a link to the ROM folder"
# The launcher is the process bramble was: the pane's command itself.
launcher_pid=$(cat /proc/[0-9]*/stat 2>/dev/null | LC_ALL=C awk -v parent="$(cat "$E2E_WORK/pid")" '
  { s = $0; sub(/.*\) /, "", s); split(s, f, " "); if (f[2] == parent) { print $1; exit } }')
e2e_keys Enter
e2e_wait_text "Esc exit"
[ "$(readlink "/proc/$launcher_pid/exe")" = "$usr/lib/bramble/launcher" ] ||
  e2e_fail "the pane's command is $(readlink "/proc/$launcher_pid/exe"), not the install's launcher"
e2e_keys /
e2e_wait_text "Find: _"
e2e_keys -l "Bramble Test"
e2e_wait_text " ►+ Bramble Test"
e2e_keys Escape
e2e_wait_text "Esc exit"
e2e_keys Enter
e2e_wait_within 60 test -s "$E2E_VRAM"
e2e_wait_text "Esc exit" 60
E2E_DIR=$frontend e2e_expect_played "BRAMBLE FROM THE ROM FOLDER"
e2e_wait_text " ►+ Bramble Test"

# 3. A msx.bat of the user's own wins over the install's.
e2e_openmsx_reset
printf '#!/bin/sh\necho mine >msx.log\n' >"$frontend/msx.bat"
chmod +x "$frontend/msx.bat"
e2e_keys Enter
e2e_wait_until test -s "$frontend/msx.log"
e2e_wait_text " ►+ Bramble Test"
[ ! -e "$E2E_VRAM" ] || e2e_fail "the install's msx.bat ran, not the user's"
rm "$frontend/msx.bat"
e2e_keys F10
e2e_expect_exit 0

# 4. The second run, with another ROM folder named on the command line.
mkdir -p "$E2E_WORK/other"
e2e_make_cartridge "$E2E_WORK/other/Other_Game.rom" "BRAMBLE FROM ANOTHER FOLDER"
database=$(sha1sum <"$frontend/system/msx.bin")
e2e_start env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" "$bramble" --roms "$E2E_WORK/other"
e2e_wait_text "Esc exit"
e2e_gone "bramble:" || e2e_fail "the second run said something"
[ "$(readlink "$frontend/roms")" = "$E2E_WORK/other" ] || e2e_fail "roms is not a link to the --roms folder"
e2e_keys /
e2e_wait_text "Find: _"
e2e_keys -l "Other Game"
e2e_wait_text " ►+ Other Game"
e2e_keys Escape
e2e_wait_text "Esc exit"
e2e_keys F10
e2e_expect_exit 0
[ "$(sha1sum <"$frontend/system/msx.bin")" = "$database" ] || e2e_fail "the second run made the data again"
e2e_log "--version, --help and bad lines; the first run's set-up and messages, the launcher in bramble's place, a game of the linked ROM folder played; the user's msx.bat first; --roms on a later run"
e2e_pass
