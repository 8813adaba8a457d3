#!/bin/bash
# Whole update runs of the installed programs in a real terminal: a catalogue
# run of update.exe from "update 1", an update-file run started by the
# launcher from "update 2" and followed by the menu, and a run that finds
# nothing to do. The prompts are answered from the keyboard; the database, its
# backup, the menu's caches and the control file are checked byte for byte.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

# expect_same PATH FIXTURE: the file under the front-end holds exactly the
# bytes of the fixture.
expect_same() {
  [ -f "$E2E_DIR/$1" ] || e2e_fail "$1 is missing"
  cmp -s "$fixtures/$2" "$E2E_DIR/$1" ||
    e2e_fail "$1 differs from $2: $(cmp "$fixtures/$2" "$E2E_DIR/$1" 2>&1)"
}

expect_caches_reset() {
  e2e_expect_absent system/load.bin
  e2e_expect_file system/roms.bin ''
  e2e_expect_file system/roms.old ''
}

# After the menu has run: it made its caches again from roms/ (the scan
# before it stays empty: there was none it could trust).
expect_caches_rebuilt() {
  [ "$(head -c 8 "$E2E_DIR/system/load.bin" 2>/dev/null)" = LOADLIST ] || e2e_fail "the menu did not make system/load.bin again"
  [ "$(head -c 8 "$E2E_DIR/system/roms.bin" 2>/dev/null)" = "ROMSCAN " ] || e2e_fail "the menu did not make system/roms.bin again"
  e2e_expect_file system/roms.old ''
}

write_caches() {
  printf 'load cache\0\1' >"$E2E_DIR/system/load.bin"
  printf 'roms cache' >"$E2E_DIR/system/roms.bin"
  printf 'old roms cache' >"$E2E_DIR/system/roms.old"
}

# expect_rows FIRST TEXT...: rows FIRST, FIRST+1, ... read exactly the texts.
expect_rows() {
  local row=$1
  shift
  for text in "$@"; do
    e2e_expect_row "$row" "$text"
    row=$((row + 1))
  done
}

# --- Catalogue, update.exe from "update 1"; all three caches present. -------
# One game renamed (answered Yes), one renamed (No), one unchanged, one new;
# afterwards the database is sorted by title.
{
  e2e_game ROM_A 'Zeta Force' 111
  e2e_game ROM_B 'Alpha Wing' 222
  e2e_game ROM_C 'Mid Game' 333
} >"$fixtures/catalogue.bin"
{
  e2e_entry ROM_B Alpha_Wing_II
  e2e_entry ROM_NEW Konami_~Gold~
  e2e_entry ROM_C Mid_Game
  e2e_entry ROM_A Zeta_Force_X
} >"$fixtures/msx.dat"
{
  e2e_game ROM_B 'Alpha Wing II' 222
  e2e_game ROM_NEW 'Konami (Gold)' 210
  e2e_game ROM_C 'Mid Game' 333
  e2e_game ROM_A 'Zeta Force' 111
} >"$fixtures/catalogue-sorted.bin"

cp "$fixtures/catalogue.bin" "$E2E_DIR/$db"
cp "$fixtures/msx.dat" "$E2E_DIR/update/msx.dat"
write_caches
printf 'update 1\r\n' >"$E2E_DIR/$ini"

e2e_start ./update.exe
e2e_wait_text 'Continue with update (Y/N)?'
expect_rows 4 'Update from Romshelf database (MSX.DAT file) selected.' \
  'Looking for MSX.DAT file... file found.' \
  'Checking file format... MSX.DAT file verified.' \
  'Making backup of MSX.BIN file... MSX.BAK file created.'
e2e_keys y
e2e_wait_row 10 'The game "Alpha Wing"'
e2e_wait_row 11 'has chanched name to "Alpha Wing II"'
e2e_wait_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_expect_colour 12 53 18/0
e2e_keys y
e2e_wait_row 10 'The game "Zeta Force"'
e2e_wait_row 11 'has chanched name to "Zeta Force X"'
e2e_keys n
e2e_wait_text '- Press any key to restart Bramble Loader -'
expect_rows 8 'Continue with update (Y/N)? Yes' \
  'Scanning record 4 of 4' \
  'Games added to database: 1 games.' \
  'Games with name modified: 1 of 2 games.' \
  'Shorting database: Done.' \
  '' \
  'Update complete.' \
  'Bramble Loader will restart now.' \
  '' \
  '- Press any key to restart Bramble Loader -'
e2e_expect_colour 12 20 2/0
# While the last key is awaited: merged, sorted, caches reset, no hand-back yet.
expect_same "$db" catalogue-sorted.bin
expect_same "$bak" catalogue.bin
expect_same update/msx.dat msx.dat
expect_caches_reset
e2e_expect_file "$ini" 'update 1\r\n'
e2e_press_until Enter e2e_ended
e2e_expect_exit 0
e2e_expect_file "$ini" 'loader\r\n'
expect_same "$db" catalogue-sorted.bin
expect_same "$bak" catalogue.bin
expect_caches_reset
e2e_expect_terminal_restored

# --- Update file, the launcher from "update 2"; no cache file present. ------
# Change all at the first differing game takes the second one too; a new game
# is appended; the menu that the launcher starts next lists the sorted games,
# and Esc in the menu ends the cycle.
rm -f "$E2E_DIR"/system/*
{
  e2e_game K1 'Beta' 100
  e2e_game K2 'Alpha' 200
} >"$fixtures/update-file.bin"
{
  e2e_game K2 'Alpha' 201
  e2e_game K1 'Beta Two' 100
  e2e_game KONAMI1 'Konami Classic' 300
} >"$fixtures/update.dat"
{
  e2e_game K2 'Alpha' 201
  e2e_game K1 'Beta Two' 100
  e2e_game KONAMI1 'Konami Classic' 300
} >"$fixtures/update-file-sorted.bin"

cp "$fixtures/update-file.bin" "$E2E_DIR/$db"
cp "$fixtures/update.dat" "$E2E_DIR/update/update.dat"
printf 'update 2\r\n' >"$E2E_DIR/$ini"

e2e_start ./launcher
e2e_wait_text 'Continue with update (Y/N)?'
e2e_expect_row 4 'Update from UPDATE.DAT file selected.'
e2e_keys Y
e2e_wait_row 10 'The game "Alpha   [200]"'
e2e_wait_row 11 'has chanched to "Alpha   [201]"'
e2e_keys a
e2e_wait_text '- Press any key to restart Bramble Loader -'
expect_rows 9 'Scanning record 3 of 3' \
  'Games added to database: 1 games.' \
  'Modified games: 2 of 2 games.' \
  'Shorting database: Done.'
expect_same "$db" update-file-sorted.bin
expect_same "$bak" update-file.bin
expect_caches_reset
# The launcher hands over to the menu, which reads the sorted database.
e2e_press_until x e2e_shows '3 games'
e2e_expect_file "$ini" 'loader\r\n'
for row in 3 4 5; do
  case "$row:$(e2e_row "$row")" in
    "3:"*Alpha | "4:"*'Beta Two' | "5:"*'Konami Classic') ;;
    *) e2e_fail "menu row $row: '$(e2e_row "$row")'" ;;
  esac
done
e2e_keys F10
e2e_expect_exit 0
e2e_expect_file "$ini" 'loader\r\n'
expect_same "$db" update-file-sorted.bin
expect_same "$bak" update-file.bin
expect_caches_rebuilt

# --- Nothing new, nothing differing: no sort, caches untouched. -------------
rm -f "$E2E_DIR"/system/*
{
  e2e_game K9 'Zebra' 100
  e2e_game K8 'Konami Hits' 200
} >"$fixtures/unchanged.bin"
cp "$fixtures/unchanged.bin" "$E2E_DIR/$db"
cp "$fixtures/unchanged.bin" "$E2E_DIR/update/update.dat"
write_caches
printf 'load cache\0\1' >"$fixtures/load.bin"
printf 'update 2\r\n' >"$E2E_DIR/$ini"

e2e_start ./update.exe
e2e_wait_text 'Continue with update (Y/N)?'
e2e_keys y
e2e_wait_text '- Press any key to return Bramble Loader menu -'
expect_rows 9 'Scanning record 2 of 2' \
  'You already have the lastest database files.' \
  '' \
  '- Press any key to return Bramble Loader menu -' \
  '' \
  ''
e2e_press_until q e2e_ended
e2e_expect_exit 0
e2e_expect_file "$ini" 'loader\r\n'
expect_same "$db" unchanged.bin
expect_same "$bak" unchanged.bin
expect_same system/load.bin load.bin
e2e_expect_file system/roms.bin 'roms cache'
e2e_expect_file system/roms.old 'old roms cache'

e2e_pass
