#!/bin/bash
# The whole cycle with the real emulator: two cartridges of the test's own
# (16 KB, "AB" header, a few Z80 bytes printing a line through the BIOS
# routine CHPUT) in roms/, one as a file and one zipped, among other games of
# the database. The menu finds and marks both; a search picks the zipped one;
# Enter starts it through msx.bat in openMSX, headless, on the machine its
# settings name, where a script waits for the line, takes a screenshot, saves
# the video memory and ends the emulator. The line must be in video memory,
# the picture a PNG, openMSX's log in system/openmsx.log, the machine
# C-BIOS_MSX2, and the menu back with the same game highlighted. Then an openMSX that cannot start: msx.bat shows the line that
# names the failure and waits for a key.
E2E_SPEED=1  # the emulator keeps its own time: no faketime here
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/openmsx_lib.sh"
e2e_init "$1"

e2e_need_openmsx

roms=$E2E_DIR/roms
mkdir -p "$roms/plain" "$roms/archives"
e2e_make_cartridge "$roms/plain/bramble-file.rom" "BRAMBLE CARTRIDGE FROM A FILE"
e2e_make_cartridge "$E2E_WORK/bramble-zip.rom" "BRAMBLE CARTRIDGE FROM A ZIP"
(cd "$E2E_WORK" && zip -q "$roms/archives/bramble.zip" bramble-zip.rom) || e2e_fail "zip failed"
file_sha1=$(sha1sum <"$roms/plain/bramble-file.rom" | cut -c1-40)
zip_sha1=$(sha1sum <"$E2E_WORK/bramble-zip.rom" | cut -c1-40)

# The database: the two cartridges among games the user does not have.
{
  e2e_game 1111111111111111111111111111111111111111 "Antarctic Adventure" 210
  e2e_game "$file_sha1" "Bramble Cartridge (file)" 210
  e2e_game 2222222222222222222222222222222222222222 "Knightmare" 210
  e2e_game "$zip_sha1" "Bramble Cartridge (zip)" 210
  e2e_game 3333333333333333333333333333333333333333 "Zanac" 210
} >"$E2E_DIR/system/msx.bin"

# openMSX's home, with the script that saves what it shows and ends it.
e2e_openmsx_home
e2e_start env HOME="$E2E_OPENMSX_HOME" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./launcher
e2e_wait_text "Esc exit"
e2e_expect_row 24 " 2 of 5 games                                                               1/5"
e2e_expect_row 4 "  √ Bramble Cartridge (file)"
e2e_expect_row 6 "  √ Bramble Cartridge (zip)"
e2e_expect_row 5 "    Knightmare"

# Search, select, Enter.
e2e_keys /
e2e_wait_text "Find: _"
e2e_keys -l "zip"
e2e_wait_row 6 " ►√ Bramble Cartridge (zip)"
e2e_keys Escape
e2e_wait_text " 2 of 5 games"
start=$SECONDS
e2e_keys Enter

# openMSX runs, saves what it shows and ends; the launcher starts the menu.
e2e_wait_within 60 test -s "$E2E_VRAM"
e2e_wait_text "Esc exit" 60
played=$((SECONDS - start))
e2e_expect_played "BRAMBLE CARTRIDGE FROM A ZIP"
# Its settings, 210, are an international MSX2.
[ "$(cat "$E2E_MACHINE")" = C-BIOS_MSX2 ] || e2e_fail "played on $(cat "$E2E_MACHINE"), not C-BIOS_MSX2"
e2e_expect_file system/game.key "$zip_sha1\\nBramble Cartridge (zip)\\nroms/archives/bramble.zip\\nbramble-zip.rom\\n210\\n0\\n$zip_sha1\\n"
e2e_expect_row 6 " ►√ Bramble Cartridge (zip)"
e2e_expect_file system/loader.ini 'loader\r\n'
e2e_log "the zipped cartridge played and the menu was back in ${played}s"

# Tab: only the games the user has, the highlight kept; Tab again: all.
e2e_keys Tab
e2e_wait_row 24 " 2 of 5 games  (only the games I have)                                      2/2"
e2e_expect_row 3 "  √ Bramble Cartridge (file)"
e2e_expect_row 4 " ►√ Bramble Cartridge (zip)"
e2e_keys Tab
e2e_wait_row 24 " 2 of 5 games                                                               4/5"

# An openMSX that fails (a settings file it refuses): msx.bat shows the line
# that names the failure on a clear screen and waits for a key; the menu
# comes back with the game highlighted.
e2e_openmsx_settings
e2e_openmsx_reset
e2e_keys Up Up Enter
e2e_wait_text "openMSX could not play Bramble Cartridge (file): "
e2e_shows "settings" || e2e_fail "msx.bat did not show openMSX's error"
case "$(e2e_row 1)" in
  "openMSX could not play"*) ;;
  *) e2e_fail "msx.bat's message is not on a clear screen" ;;
esac
e2e_press_until x e2e_shows "Esc exit"
e2e_wait_row 4 " ►√ Bramble Cartridge (file)"
[ ! -e "$E2E_VRAM" ] || e2e_fail "openMSX ran the script although it failed"

e2e_keys F10
e2e_expect_exit 0
e2e_expect_file system/loader.ini 'loader\r\n'
e2e_pass
