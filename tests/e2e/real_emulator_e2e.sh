#!/bin/bash
# The whole cycle with the real emulator: two cartridges of the test's own
# (16 KB, "AB" header, a few Z80 bytes printing a line through the BIOS
# routine CHPUT) in roms/, one as a file and one zipped, among other games of
# the database. The menu finds and marks both; a search picks the zipped one;
# Enter starts it through msx.bat in openMSX, headless, where a script waits a
# few emulated seconds, takes a screenshot, saves the video memory and ends
# the emulator. The line must be in video memory, the picture a PNG, openMSX's
# log in system/openmsx.log, and the menu back with the same game
# highlighted. Then an openMSX that cannot start: msx.bat shows the line that
# names the failure and waits for a key.
E2E_SPEED=1  # the emulator keeps its own time: no faketime here
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

command -v openmsx >/dev/null 2>&1 ||
  e2e_skip "openMSX is not installed (Debian packages openmsx and cbios)"
[ "$(dpkg-query -W -f='${Status}' cbios 2>/dev/null)" = "install ok installed" ] ||
  e2e_skip "C-BIOS is not installed (Debian package cbios)"
command -v zip >/dev/null 2>&1 || e2e_skip "zip is not installed"

# make_cartridge FILE TEXT: a 16 KB ROM at 4000h whose start-up code prints TEXT.
#   4000 "AB", init 4010h         4010 LD HL,401Fh
#   4013 LD A,(HL) / OR A / JR Z,401Dh / CALL 00A2h / INC HL / JR 4013h
#   401D JR 401Dh                 401F TEXT, 0
make_cartridge() {
  {
    printf 'AB\020\100'
    head -c 12 /dev/zero
    printf '\041\037\100\176\267\050\006\315\242\000\043\030\366\030\376'
    printf '%s\0' "$2"
  } >"$1.head"
  { cat "$1.head"; head -c $((16384 - $(wc -c <"$1.head"))) /dev/zero; } >"$1"
  rm -f "$1.head"
  [ "$(wc -c <"$1")" = 16384 ] || e2e_fail "cartridge $1 is not 16 KB"
}

roms=$E2E_DIR/roms
mkdir -p "$roms/plain" "$roms/archives"
make_cartridge "$roms/plain/bramble-file.rom" "BRAMBLE CARTRIDGE FROM A FILE"
make_cartridge "$E2E_WORK/bramble-zip.rom" "BRAMBLE CARTRIDGE FROM A ZIP"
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

# openMSX's home: the C-BIOS MSX1 machine, and a script that ends the run.
home=$E2E_WORK/home
mkdir -p "$home/.openMSX/share/scripts"
settings() {
  printf '<!DOCTYPE settings SYSTEM "settings.dtd">\n<settings>\n  <settings>\n'
  printf '    <setting id="default_machine">%s</setting>\n' "$1"
  printf '  </settings>\n</settings>\n'
}
settings C-BIOS_MSX1 >"$home/.openMSX/share/settings.xml"
shot=$E2E_WORK/screen.png
vram=$E2E_WORK/vram.bin
# The picture is taken with -raw (the MSX screen alone, without the on-screen
# display): openMSX 18 often crashes as it exits after a plain screenshot.
cat >"$home/.openMSX/share/scripts/bramble_e2e.tcl" <<EOF
after time 4 {
  screenshot -raw {$shot}
  set out [open {$vram} w]
  fconfigure \$out -translation binary
  puts -nonewline \$out [debug read_block VRAM 0 16384]
  close \$out
  exit
}
EOF

e2e_start env HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./launcher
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
e2e_wait_within 60 test -s "$vram"
e2e_wait_text "Esc exit" 60
played=$((SECONDS - start))
LC_ALL=C grep -qa "BRAMBLE CARTRIDGE FROM A ZIP" "$vram" || e2e_fail "the cartridge's line is not in video memory"
[ "$(head -c 4 "$shot" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 89504e47 ] ||
  e2e_fail "no PNG screenshot from openMSX"
LC_ALL=C grep -qa "Screen saved to" "$E2E_DIR/system/openmsx.log" ||
  e2e_fail "openMSX's log is not in system/openmsx.log"
e2e_expect_file system/game.key "$zip_sha1\\nBramble Cartridge (zip)\\nroms/archives/bramble.zip\\nbramble-zip.rom\\n210\\n"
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
# that names the failure on a clear screen and waits for a key; the menu comes back with
# the game highlighted.
printf '<settings/>\n' >"$home/.openMSX/share/settings.xml"
rm -f "$vram"
e2e_keys Up Up Enter
e2e_wait_text "openMSX could not play Bramble Cartridge (file): "
e2e_shows "settings" || e2e_fail "msx.bat did not show openMSX's error"
case "$(e2e_row 1)" in
  "openMSX could not play"*) ;;
  *) e2e_fail "msx.bat's message is not on a clear screen" ;;
esac
e2e_press_until x e2e_shows "Esc exit"
e2e_wait_row 4 " ►√ Bramble Cartridge (file)"
[ ! -e "$vram" ] || e2e_fail "openMSX ran the script although it failed"

e2e_keys Escape
e2e_expect_exit 0
e2e_expect_file system/loader.ini 'loader\r\n'
e2e_pass
