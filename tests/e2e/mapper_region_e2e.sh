#!/bin/bash
# The mapper of a ROM no database knows, and the refresh rate of a game's
# market, with the real openMSX, headless.
# - A 128 KB ASCII16 cartridge of the test's own in roms/, which openMSX's
#   guess takes for KonamiSCC and which then stops at DI; HALT: the menu's
#   trials, in the background, keep ASCII16 for its SHA1 in
#   system/mappers.txt; the details line says so; Enter plays it through
#   msx.bat and its line is in video memory; the menu that comes back
#   (a new start of loader.exe) still shows the mapper, from the file.
# - A cartridge the software database gives to the US: the data tool's
#   update file gives it a 60 Hz region; played from a database of those
#   records, it runs on a 60 Hz machine, as the VDP's register 9 says
#   through openMSX's Tcl.
E2E_SPEED=1  # the emulator keeps its own time: no faketime here
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/openmsx_lib.sh"
. "$(dirname "$0")/msx_fixtures.sh"
e2e_init "$1"
build=$(cd "$1" && pwd)

e2e_need_openmsx

roms=$E2E_DIR/roms
msx_fixture_ascii16_rom "$roms/hb.rom" "BRAMBLE ASCII16 HOMEBREW"
homebrew_sha1=$(sha1sum <"$roms/hb.rom" | cut -c1-40)
e2e_make_cartridge "$roms/us-game.rom" "BRAMBLE US GAME"
us_sha1=$(sha1sum <"$roms/us-game.rom" | cut -c1-40)

# The data tool's settings for the US game, from a software database that
# holds it; its update file's records, which are in the database's form,
# are the database the menu shows.
cat >"$E2E_WORK/softwaredb.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<softwaredb>
<software><title>Konami Test Cartridge</title><system>MSX</system><company>Konami</company><year>1986</year><country>JP</country>
  <dump><rom><hash>1111111111111111111111111111111111111111</hash></rom></dump></software>
<software><title>Bramble US Game</title><system>MSX</system><company>Bramble</company><year>1985</year><country>US</country>
  <dump><original value="true">GoodMSX</original><rom><hash>$us_sha1</hash></rom></dump></software>
</softwaredb>
XML
"$build/data_tool/make_demo_data" "$E2E_WORK/softwaredb.xml" "$E2E_DIR" >"$E2E_WORK/data.log" 2>&1 ||
  { cat "$E2E_WORK/data.log" >&2; e2e_fail "make_demo_data failed"; }
LC_ALL=C grep -qaF "Bramble US Game                                 240" "$E2E_DIR/update/update.dat" ||
  e2e_fail "the update file does not give the US game region 4 (60 Hz): $(cat -v "$E2E_DIR/update/update.dat")"
cp "$E2E_DIR/update/update.dat" "$E2E_DIR/system/msx.bin"

# openMSX's home; its saving script is put in place once the trials are
# done (each try would load it too), with one that notes the VDP's
# frequency two emulated seconds in.
e2e_openmsx_home
scripts=$E2E_OPENMSX_HOME/.openMSX/share/scripts
mv "$scripts/bramble_e2e.tcl" "$E2E_WORK/bramble_e2e.tcl"
frequency=$E2E_WORK/frequency.txt

e2e_start env HOME="$E2E_OPENMSX_HOME" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./launcher
e2e_wait_text "Esc exit"
kept_line=$(printf '%s\tASCII16\ttried' "$homebrew_sha1")
e2e_wait_within 120 grep -sqxF "$kept_line" "$E2E_DIR/system/mappers.txt"
[ "$(wc -l <"$E2E_DIR/system/mappers.txt")" = 1 ] ||
  e2e_fail "system/mappers.txt holds more than the homebrew ROM: $(cat "$E2E_DIR/system/mappers.txt")"
mv "$E2E_WORK/bramble_e2e.tcl" "$scripts/bramble_e2e.tcl"
cat >"$scripts/bramble_frequency.tcl" <<TCL
after time 2 {
  set out [open {$frequency} w]
  puts \$out [expr {([vdpreg 9] & 2) ? 50 : 60}]
  close \$out
}
TCL

# The homebrew ROM: its mapper on the details line, and it plays.
e2e_keys /
e2e_wait_text "Find: _"
e2e_keys -l "hb"
e2e_wait_text "Find: hb_"
e2e_keys Escape
e2e_wait_text "Esc exit"
e2e_wait_row 2 " not in the database · mapper ASCII16 · openMSX's default machine · roms/hb.rom"
e2e_keys Enter
e2e_wait_within 60 test -s "$E2E_VRAM"
e2e_wait_text "Esc exit" 60
e2e_expect_played "BRAMBLE ASCII16 HOMEBREW"
# The menu started anew: the mapper comes from the file, which is as it was
# (and the line now says the game was played, cut at the screen's edge).
row=$(e2e_row 2)
case $row in
  " not in the database · mapper ASCII16 · openMSX's default machine · played onc"*) ;;
  *) e2e_fail "row 2 after the game: '$row'" ;;
esac
e2e_expect_file system/mappers.txt "$homebrew_sha1\\tASCII16\\ttried\\n"

# The US game: region 4, a 60 Hz machine.
e2e_openmsx_reset
rm -f "$frequency"
e2e_keys /
e2e_wait_text "Find: _"
e2e_keys -l "Bramble US"
e2e_wait_text "Find: Bramble US_"
e2e_keys Escape
e2e_wait_text "Esc exit"
e2e_wait_row 2 " Bramble · 1985 · USA · original · MSX2, 60 Hz · roms/us-game.rom"
e2e_keys Enter
e2e_wait_within 60 test -s "$E2E_VRAM"
e2e_wait_text "Esc exit" 60
e2e_expect_played "BRAMBLE US GAME"
machine=$(cat "$E2E_MACHINE")
case $machine in C-BIOS_MSX2_BR | C-BIOS_MSX2_JP) ;; *) e2e_fail "the US game played on $machine, not a 60 Hz C-BIOS MSX2" ;; esac
[ "$(cat "$frequency" 2>/dev/null)" = 60 ] || e2e_fail "the VDP ran at $(cat "$frequency" 2>/dev/null) Hz, not 60"

e2e_keys F10
e2e_expect_exit 0
e2e_pass
