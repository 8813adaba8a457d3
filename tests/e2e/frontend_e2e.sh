#!/bin/bash
# The demo front-end end to end: the installed directory with data made by
# make_demo_data, the launcher started, the menu driven to an update from the
# catalogue and one from the update file with their prompts answered, a game
# chosen that has no ROM (the menu says so), the sorted database in
# the menu afterwards, and Esc: the launcher ends with 0, "loader" CR LF left.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
build=$1

# Seven games in an order that is not sorted; the database made from them
# lacks the fifth and holds the third under a stale title.
cat >"$E2E_WORK/softwaredb.xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE softwaredb SYSTEM "softwaredb1.dtd">
<softwaredb timestamp="1653155444">
<software><title>Zanac</title><system>MSX</system>
  <dump><megarom><type>ASCII8</type><hash>1111111111111111111111111111111111111111</hash></megarom></dump></software>
<software><title>Konami&apos;s Boxing</title>
  <dump><rom><hash>2222222222222222222222222222222222222222</hash></rom></dump></software>
<software><title>Knightmare</title>
  <dump><rom><hash>3333333333333333333333333333333333333333</hash></rom></dump></software>
<software><title>Antarctic Adventure</title>
  <dump><rom><hash>4444444444444444444444444444444444444444</hash></rom></dump></software>
<software><title>Gradius (Nemesis)</title>
  <dump><megarom><hash>5555555555555555555555555555555555555555</hash></megarom></dump></software>
<software><title>Penguin Adventure</title>
  <dump><megarom><hash>6666666666666666666666666666666666666666</hash></megarom></dump></software>
<software><title>Emilio Butrague&#241;o F&#250;tbol</title>
  <dump><rom><hash>7777777777777777777777777777777777777777</hash></rom></dump></software>
</softwaredb>
EOF
"$build/demo/make_demo_data" "$E2E_WORK/softwaredb.xml" "$E2E_DIR" >"$E2E_WORK/data.log" 2>&1 ||
  { cat "$E2E_WORK/data.log" >&2; e2e_fail "make_demo_data failed"; }

# The titles of the database, one a line (the fixture's records hold no LF).
titles() { fold -b -w 115 "$E2E_DIR/system/msx.bin" | cut -b 65-112 | sed 's/ *$//'; }

# A "press any key" wait throws away the keys typed before it began: press
# KEY (one that means nothing where it may land next) until TEXT is gone.
press_on() {
  if e2e_shows "$1"; then e2e_press_until "${2:-x}" e2e_gone "$1"; fi
}

e2e_start ./launcher

e2e_wait_text "Esc exit"
e2e_expect_row 3 " ►  Zanac"
e2e_expect_row 5 "    Knightmare (old)"
e2e_expect_row 8 "    Emilio Butragueño Fútbol"
e2e_expect_row 24 " 0 of 6 games                                                               1/6"
e2e_expect_colour 3 5 15/0
e2e_expect_colour 4 5 2/0

# "1" jumps to a title (there is none) and starts nothing; F1 asks first,
# and N keeps the menu.
e2e_keys 1
e2e_keys F1
e2e_wait_text "Update from MSX.DAT: about 45 s. Start? (Y/N)"
e2e_keys n
e2e_wait_row 24 " 0 of 6 games                                                               1/6"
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

# Back in the menu: the added game is there, the list is sorted, and the
# game highlighted before the update is highlighted still.
e2e_wait_text " 7 games"
expected_rows="    Antarctic Adventure
    Emilio Butragueño Fútbol
    Gradius (Nemesis)
    Knightmare
    Konami's Boxing
    Penguin Adventure
 ►  Zanac"
shown=$(for row in 3 4 5 6 7 8 9; do e2e_row $row; done)
[ "$shown" = "$expected_rows" ] || e2e_fail "menu after the update: $shown"
LC_ALL=C sort -c <(titles) || e2e_fail "the database is not sorted: $(titles)"
[ "$(titles | wc -l)" = 7 ] || e2e_fail "the database should hold 7 games: $(titles)"

# Update from the update file: its one game gets new settings.
e2e_keys F2
e2e_wait_text "Update from UPDATE.DAT: about 45 s. Start? (Y/N)"
e2e_keys y
e2e_wait_text "Continue with update (Y/N)?"
e2e_keys y
e2e_wait_text "Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?"
e2e_keys a
e2e_wait_text "- Press any key to restart Bramble Loader -"
press_on "- Press any key to restart Bramble Loader -"
e2e_wait_text " 7 games"
boxing=$(fold -b -w 115 "$E2E_DIR/system/msx.bin" | grep "^2222")
[ "${boxing: -3}" = 310 ] || e2e_fail "settings after the update file: $boxing"

# A game chosen that has no ROM in roms/: the menu says so on its own screen
# and stays; the next key goes on with the list.
e2e_keys Home Down Down Enter
e2e_wait_row 24 " No ROM of Gradius (Nemesis) in roms/."
e2e_expect_absent system/game.key
e2e_expect_file system/loader.ini 'loader\r\n'
e2e_keys Up
e2e_wait_text "Esc exit"
e2e_expect_row 4 " ►  Emilio Butragueño Fútbol"

e2e_keys Escape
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
