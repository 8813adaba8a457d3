#!/bin/bash
# The demo front-end end to end: the installed directory with data made by
# make_demo_data, the launcher started, the sorted list and its details line,
# a homebrew ROM shown as a game of its own, the menu driven to an update from
# the catalogue and one from the update file (which gives each game its
# machine) with their prompts answered, the homebrew brought into the
# database with an update file made by make_demo_data --roms, a game chosen
# that has no ROM (the menu says so), and Esc: the launcher ends with 0,
# "loader" CR LF left.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
build=$1

# Nine dumps of eight games in an order that is not sorted; the database made
# from them lacks the fifth dump and holds the third under a stale title.
cat >"$E2E_WORK/softwaredb.xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE softwaredb SYSTEM "softwaredb1.dtd">
<softwaredb timestamp="1653155444">
<software><title>Zanac</title><system>MSX</system><company>Pony Canyon</company><year>1986</year><country>JP</country>
  <dump><megarom><type>ASCII8</type><hash>1111111111111111111111111111111111111111</hash></megarom></dump></software>
<software><title>Konami&apos;s Boxing</title><system>MSX</system><company>Konami</company><year>1985</year><country>JP</country>
  <dump><rom><hash>2222222222222222222222222222222222222222</hash></rom></dump></software>
<software><title>Knightmare</title><system>MSX</system><company>Konami</company><year>1986</year><country>JP</country>
  <dump><rom><hash>3333333333333333333333333333333333333333</hash><remark>RC 739</remark></rom></dump>
  <dump><rom><hash>8888888888888888888888888888888888888888</hash><remark>Hacked</remark></rom></dump></software>
<software><title>Antarctic Adventure</title><system>MSX</system><company>Konami</company><year>1984</year><country>JP</country>
  <dump><rom><hash>4444444444444444444444444444444444444444</hash></rom></dump></software>
<software><title>Gradius (Nemesis)</title><system>MSX</system><company>Konami</company><year>1986</year><country>JP</country>
  <dump><megarom><hash>5555555555555555555555555555555555555555</hash></megarom></dump></software>
<software><title>Penguin Adventure</title><system>MSX</system><company>Konami</company><year>1986</year><country>JP</country>
  <dump><megarom><hash>6666666666666666666666666666666666666666</hash></megarom></dump></software>
<software><title>Emilio Butrague&#241;o F&#250;tbol</title><system>MSX</system><company>Topo Soft</company><year>1988</year><country>ES</country>
  <dump><rom><hash>7777777777777777777777777777777777777777</hash></rom></dump></software>
<software><title>Time Pilot</title><system>COLECOVISION</system><company>Coleco</company><year>1983</year><country>US</country>
  <dump><rom><hash>9999999999999999999999999999999999999999</hash></rom></dump></software>
</softwaredb>
EOF
"$build/data_tool/make_demo_data" "$E2E_WORK/softwaredb.xml" "$E2E_DIR" >"$E2E_WORK/data.log" 2>&1 ||
  { cat "$E2E_WORK/data.log" >&2; e2e_fail "make_demo_data failed"; }
# A homebrew cartridge that no database knows.
printf 'a homebrew cartridge' >"$E2E_DIR/roms/Home_Brew.rom"
homebrew_sha1=$(sha1sum "$E2E_DIR/roms/Home_Brew.rom" | cut -c 1-40)

# The titles of the database, one a line (the fixture's records hold no LF).
titles() { fold -b -w 115 "$E2E_DIR/system/msx.bin" | cut -b 65-112 | sed 's/ *$//'; }
# The settings of the game whose key starts with $1.
settings_of() { fold -b -w 115 "$E2E_DIR/system/msx.bin" | LC_ALL=C grep -a "^$1" | cut -b 113-115; }
# Rows $1 to $2 of the screen, one a line.
rows() { for row in $(seq "$1" "$2"); do e2e_row "$row"; done; }

# A "press any key" wait throws away the keys typed before it began: press
# KEY (one that means nothing where it may land next) until TEXT is gone.
press_on() {
  if e2e_shows "$1"; then e2e_press_until "${2:-x}" e2e_gone "$1"; fi
}

e2e_start ./launcher

# The first start: the list sorted, the homebrew among it as a game of its
# own, the details of the highlighted dump above the list.
e2e_wait_text "Esc exit"
expected_rows=" ►  Emilio Butragueño Fútbol
    Gradius (Nemesis)
  + Home Brew
    Knightmare
    Knightmare (old)
    Konami's Boxing
    Penguin Adventure
    Time Pilot
    Zanac"
shown=$(rows 3 11)
[ "$shown" = "$expected_rows" ] || e2e_fail "menu at the first start: $shown"
e2e_expect_row 2 " Topo Soft · 1988 · Spain · MSX2, international · no ROM in roms/"
e2e_expect_row 24 " 1 of 9 games                                                               1/9"
e2e_expect_colour 3 5 15/0
e2e_expect_colour 4 5 2/0
e2e_keys Down Down
e2e_wait_row 2 " not in the database · openMSX's default machine · roms/Home_Brew.rom"
e2e_keys Home
e2e_wait_row 24 " 1 of 9 games                                                               1/9"
if LC_ALL=C grep -q "Home Brew" "$E2E_DIR/system/msx.bin"; then e2e_fail "the menu wrote the homebrew into msx.bin"; fi

# "1" jumps to a title (there is none) and starts nothing; F1 asks first,
# and N keeps the menu.
e2e_keys 1
e2e_keys F1
e2e_wait_text "Update from MSX.DAT: about 35 s. Start? (Y/N)"
e2e_keys n
e2e_wait_row 24 " 1 of 9 games                                                               1/9"
e2e_expect_file system/loader.ini 'loader\r\n'

# Update from the catalogue: Yes, then Yes to the one changed title.
e2e_keys F1
e2e_wait_text "Start? (Y/N)"
e2e_keys y
e2e_wait_text "Continue with update (Y/N)?"
e2e_keys y
e2e_wait_text 'has chanched name to "Knightmare"'
e2e_keys y
e2e_wait_text "- Press any key to restart Bramble Loader -"
press_on "- Press any key to restart Bramble Loader -"

# Back in the menu: the added game is there, the list is sorted, the two
# dumps of Knightmare are told apart by their remarks, and the game
# highlighted before the update is highlighted still.
e2e_wait_text " 10 games"
expected_rows="    Antarctic Adventure
 ►  Emilio Butragueño Fútbol
    Gradius (Nemesis)
  + Home Brew
    Knightmare [Hacked]
    Knightmare [RC 739]
    Konami's Boxing
    Penguin Adventure
    Time Pilot
    Zanac"
shown=$(rows 3 12)
[ "$(sort <<<"$shown")" = "$(sort <<<"$expected_rows")" ] || e2e_fail "menu after the update: $shown"
e2e_wait_row 4 " ►  Emilio Butragueño Fútbol"
LC_ALL=C sort -c <(titles) || e2e_fail "the database is not sorted: $(titles)"
[ "$(titles | wc -l)" = 9 ] || e2e_fail "the database should hold 9 games: $(titles)"

# Update from the update file: every game gets the machine of its dump.
[ "$(settings_of 2222)" = 210 ] || e2e_fail "settings before the update file: $(settings_of 2222)"
e2e_keys F2
e2e_wait_text "Update from UPDATE.DAT: about 35 s. Start? (Y/N)"
e2e_keys y
e2e_wait_text "Continue with update (Y/N)?"
e2e_keys y
e2e_wait_text "Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?"
e2e_keys a
e2e_wait_text "- Press any key to restart Bramble Loader -"
press_on "- Press any key to restart Bramble Loader -"
e2e_wait_text " 10 games"
[ "$(settings_of 2222)" = 220 ] || e2e_fail "Konami's Boxing after the update file: $(settings_of 2222)"
# A US game: region 4, a 60 Hz market (the ColecoVision row takes any region).
[ "$(settings_of 9999)" = C40 ] || e2e_fail "Time Pilot after the update file: $(settings_of 9999)"
[ "$(settings_of 7777)" = 210 ] || e2e_fail "Emilio Butragueño Fútbol after the update file: $(settings_of 7777)"
e2e_keys Home
e2e_wait_row 2 " Konami · 1984 · Japan · MSX2, Japanese · no ROM in roms/"
e2e_keys End Up
e2e_wait_row 2 " Coleco · 1983 · USA · ColecoVision · no ROM in roms/"

# The homebrew into the database for good: an update file made for it,
# taken by the update utility's format check, and "update 2" adds it.
"$build/data_tool/make_demo_data" --roms "$E2E_DIR" >"$E2E_WORK/roms.log" 2>&1 ||
  { cat "$E2E_WORK/roms.log" >&2; e2e_fail "make_demo_data --roms failed"; }
grep -q "^make_demo_data: 1 games of roms/ in update/update.dat" "$E2E_WORK/roms.log" ||
  e2e_fail "make_demo_data --roms: $(cat "$E2E_WORK/roms.log")"
e2e_keys F2
e2e_wait_text "Start? (Y/N)"
e2e_keys y
e2e_wait_text "Continue with update (Y/N)?"
e2e_keys y
e2e_wait_text "- Press any key to restart Bramble Loader -"
press_on "- Press any key to restart Bramble Loader -"
e2e_wait_text " 10 games"
e2e_keys Home Down Down Down
e2e_wait_row 6 " ►√ Home Brew"
e2e_expect_row 24 " 1 of 10 games                                                             4/10"
[ "$(fold -b -w 115 "$E2E_DIR/system/msx.bin" | LC_ALL=C grep -ac "^$homebrew_sha1 *Home Brew *000$")" = 1 ] ||
  e2e_fail "the homebrew is not in the database: $(titles)"

# A game chosen that has no ROM in roms/: the menu says so on its own screen
# and stays; the next key goes on with the list.
e2e_keys Up Enter
e2e_wait_row 24 " No ROM of Gradius (Nemesis) in roms/."
e2e_expect_absent system/game.key
e2e_expect_file system/loader.ini 'loader\r\n'
e2e_keys Up
e2e_wait_text "Esc exit"
e2e_wait_row 4 " ►  Emilio Butragueño Fútbol"

# Esc asks first; Yes leaves.
e2e_keys Escape
e2e_wait_row 24 " Leave the menu? (Y/N)"
e2e_keys y
e2e_expect_exit 0
e2e_expect_file system/loader.ini 'loader\r\n'

# Without a terminal the menu cannot run: it says so once and leaves "exit",
# so the launcher ends instead of starting it over and over.
(cd "$E2E_DIR" && timeout 20 ./launcher </dev/null >"$E2E_WORK/no-terminal.log" 2>&1)
status=$?
[ "$status" = 0 ] || e2e_fail "launcher without a terminal: status $status, $(head -c 300 "$E2E_WORK/no-terminal.log")"
[ "$(grep -c 'loader.exe: needs a terminal' "$E2E_WORK/no-terminal.log")" = 1 ] ||
  e2e_fail "launcher without a terminal: $(head -c 300 "$E2E_WORK/no-terminal.log")"
e2e_expect_file system/loader.ini 'loader\r\n'
e2e_pass
