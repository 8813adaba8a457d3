#!/bin/bash
# Every ROM a user has plays, on the machine it needs, with the real openMSX,
# headless: a homebrew cartridge that no database knows is found, shown with
# the title its file name gives and played; the second member of a zip of
# two ROMs plays, not the first; a game whose settings are "120" runs on
# C-BIOS_MSX1_JP (machine_info config_name in openMSX); a key typed while it
# runs does not move the menu afterwards; a ".col" game, without the
# ColecoVision BIOS, shows openMSX's own line naming the ROM it lacks; and
# "1" in the menu jumps to a title that starts with 1 and starts no update.
# Each cartridge prints its own line; what openMSX showed is read back from
# its video memory.
E2E_SPEED=1  # the emulator keeps its own time: no faketime here
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/openmsx_lib.sh"
e2e_init "$1"
e2e_need_openmsx

roms=$E2E_DIR/roms
mkdir -p "$roms/home" "$roms/zips" "$E2E_WORK/twins"
e2e_make_cartridge "$roms/home/My_Home_Brew.rom" "BRAMBLE HOMEBREW"
e2e_make_cartridge "$roms/japan.rom" "BRAMBLE JAPAN"
e2e_make_cartridge "$E2E_WORK/twins/Twin_Alpha.rom" "BRAMBLE TWIN ALPHA"
e2e_make_cartridge "$E2E_WORK/twins/Twin_Bravo.rom" "BRAMBLE TWIN BRAVO"
(cd "$E2E_WORK/twins" && zip -q "$roms/zips/twins.zip" Twin_Alpha.rom Twin_Bravo.rom) || e2e_fail "zip failed"
e2e_make_cartridge "$roms/Coleco_Test.col" "BRAMBLE COLECO"
japan_sha1=$(sha1sum <"$roms/japan.rom" | cut -c1-40)

# The database knows only the Japanese cartridge among games the user does
# not have; the homebrew, the twins and the .col file are in no database.
{
  e2e_game 1111111111111111111111111111111111111111 "1942" 210
  e2e_game 2222222222222222222222222222222222222222 "Antarctic Adventure" 210
  e2e_game "$japan_sha1" "Bramble Japan" 120
  e2e_game 3333333333333333333333333333333333333333 "Zanac" 210
} >"$E2E_DIR/system/msx.bin"

e2e_openmsx_home
start_launcher() {
  e2e_start env HOME="$E2E_OPENMSX_HOME" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./launcher
}

# play TITLE MACHINE: Enter on the highlighted game; msx.bat says what plays
# on which machine; openMSX shows the cartridge's line and ends; the menu is
# back.
play() {
  e2e_openmsx_reset
  e2e_keys Enter
  e2e_wait_text "Playing $1 on $2."
  e2e_wait_within 60 test -s "$E2E_VRAM"
  e2e_wait_text "Esc exit" 60
}

start_launcher
e2e_wait_text "Esc exit"
expected_rows="    Antarctic Adventure
  √ Bramble Japan
  + Coleco Test
  + My Home Brew
  + Twin Alpha
  + Twin Bravo
    Zanac"
shown=$(for row in 4 5 6 7 8 9 10; do e2e_row "$row"; done)
[ "$shown" = "$expected_rows" ] || e2e_fail "the menu: $shown"
e2e_expect_row 3 " ►  1942"
e2e_expect_row 24 " 5 of 8 games                                                               1/8"

# The homebrew: titled by its file name, marked as no database's, played on
# openMSX's default machine (in the test's settings, C-BIOS_MSX1).
e2e_keys Down Down Down Down
e2e_wait_row 7 " ►+ My Home Brew"
e2e_expect_row 2 " not in the database · openMSX's default machine · roms/home/My_Home_Brew.rom"
play "My Home Brew" "openMSX's default machine"
e2e_expect_played "BRAMBLE HOMEBREW"
[ "$(cat "$E2E_MACHINE")" = C-BIOS_MSX1 ] || e2e_fail "the homebrew played on $(cat "$E2E_MACHINE")"
e2e_expect_row 7 " ►+ My Home Brew"

# The second member of the zip: its own line, not the first member's, and
# the copy msx.bat handed openMSX gone afterwards.
e2e_keys Down Down
e2e_wait_row 9 " ►+ Twin Bravo"
play "Twin Bravo" "openMSX's default machine"
e2e_expect_played "BRAMBLE TWIN BRAVO"
! LC_ALL=C grep -qa "TWIN ALPHA" "$E2E_VRAM" || e2e_fail "the first member played"
e2e_expect_row 9 " ►+ Twin Bravo"
[ -z "$(find "$E2E_DIR/system" -name 'zip-member.*')" ] || e2e_fail "the member's copy is left in system/"

# Settings "120": C-BIOS_MSX1_JP. Keys typed while it runs are thrown away:
# Down and "z" (which would jump to Zanac) do not reach the menu. Tab, sent
# after the menu is back, comes after them if they did: once its list shows,
# they would have acted.
e2e_keys Up Up Up Up
e2e_wait_row 5 " ►√ Bramble Japan"
e2e_openmsx_reset
e2e_keys Enter
e2e_wait_text "Playing Bramble Japan on C-BIOS_MSX1_JP."
e2e_keys Down z
e2e_wait_within 60 test -s "$E2E_VRAM"
e2e_wait_text "Esc exit" 60
e2e_expect_played "BRAMBLE JAPAN"
[ "$(cat "$E2E_MACHINE")" = C-BIOS_MSX1_JP ] || e2e_fail "settings 120 played on $(cat "$E2E_MACHINE")"
e2e_keys Tab
e2e_wait_text "(only the games I have)"
e2e_expect_row 3 " ►√ Bramble Japan"
e2e_expect_row 24 " 5 of 8 games  (only the games I have)                                      1/5"
e2e_keys Tab
e2e_wait_row 24 " 5 of 8 games                                                               3/8"

# The .col game, "C00": the ColecoVision, whose BIOS is not installed. Once
# openMSX has said what starts here (asked in the background), the details
# line says what is missing, and Enter says where its system ROM goes, the
# file openMSX names, and starts nothing.
e2e_keys Down
e2e_wait_row 6 " ►+ Coleco Test"
RETRY=1 E2E_TIMEOUT=90 e2e_press_until F12 e2e_row_is 2 " not in the database · needs a ColecoVision · roms/Coleco_Test.col"
e2e_openmsx_reset
e2e_keys Enter
e2e_wait_text "Cannot play: needs a ColecoVision: put its system ROMs in"
said=$(for row in 23 24; do e2e_row "$row"; done | tr -d '\n')
case $said in
  " Cannot play: needs a ColecoVision: put its system ROMs in ~/.openMSX/share/systemroms, e.g. "?*) ;;
  *) e2e_fail "the ColecoVision game: $said" ;;
esac
e2e_wait_row 6 " ►+ Coleco Test"
[ ! -e "$E2E_VRAM" ] || e2e_fail "openMSX ran a game without the ColecoVision BIOS"

# "1" jumps to the title that starts with 1, and starts no update: the menu
# stays and goes on taking keys.
e2e_keys End
e2e_wait_row 10 " ►  Zanac"
e2e_keys 1
e2e_wait_row 3 " ►  1942"
e2e_keys Down
e2e_wait_row 4 " ►  Antarctic Adventure"
e2e_gone "Start? (Y/N)" || e2e_fail "\"1\" asked for an update"
e2e_expect_file system/loader.ini 'loader\r\n'

e2e_keys F10
e2e_expect_exit 0
e2e_expect_file system/loader.ini 'loader\r\n'
e2e_pass
