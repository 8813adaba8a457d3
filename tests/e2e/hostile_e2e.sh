#!/bin/bash
# Titles made of terminal control bytes: ESC sequences that would set the
# window title, reset the terminal, leave the alternate screen or show the
# cursor, the one-byte CSI (155), BEL, NUL, backspace and bytes above 127.
# The change prompt shows every byte as its code page 437 glyph, the terminal's
# title and modes stay as they were, and Yes writes the record back byte for
# byte. The demo's msx.bat, which names the chosen game on the terminal, shows
# such a key as glyphs too.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

# The titles as stored (48 bytes each, blanks filling out) and as the prompt
# must show them: ESC is U+2190, BEL U+2022, backspace U+25D8, NUL a blank,
# 155 U+00A2, 255 a no-break space.
stored_title='Evil\033]0;PWNED\007\2332J\000\010\033c\377\200\201\202\260\333\340\376                   '
source_title='KONAMI\033[?1049l\033[?25h\033]2;TITLE\007\233?1h\007\010\000\341\342\343\344\365      '
nbsp=$(printf '\302\240')
stored_shown="Evil←]0;PWNED•¢2J ◘←c${nbsp}Çüé░█α■"
source_shown='KONAMI←[?1049l←[?25h←]2;TITLE•¢?1h•◘ ßΓπΣ⌡'

e2e_game HOSTILE "$stored_title" 111 >"$fixtures/hostile.rec"
e2e_game HOSTILE "$source_title" 111 >"$fixtures/changed.rec"
e2e_game PLAIN Zebra 222 >"$fixtures/plain.rec"
for rec in hostile changed plain; do
  [ "$(wc -c <"$fixtures/$rec.rec")" = 115 ] || e2e_fail "fixture $rec is not 115 bytes"
done
cat "$fixtures/hostile.rec" "$fixtures/plain.rec" >"$E2E_DIR/$db"
cp "$fixtures/changed.rec" "$E2E_DIR/update/update.dat"
cat "$fixtures/changed.rec" "$fixtures/plain.rec" >"$fixtures/expected.bin"
printf 'update 2\r\n' >"$E2E_DIR/$ini"

e2e_fresh_modes
before_title=$(e2e_title)

e2e_start_lingering ./update.exe
e2e_wait_text 'Continue with update (Y/N)?'
running=$(e2e_modes)
e2e_keys y
e2e_wait_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_expect_row 10 "The game \"$stored_shown   [111]\""
e2e_expect_row 11 "has chanched to \"$source_shown   [111]\""
[ "$(e2e_title)" = "$before_title" ] || e2e_fail "the prompt changed the pane: $(e2e_title), was $before_title"
[ "$(e2e_modes)" = "$running" ] || e2e_fail "the prompt changed the terminal's modes: $(e2e_modes), was $running"
e2e_keys y
e2e_wait_text '- Press any key to restart Bramble Loader -'
e2e_expect_row 10 'Games added to database: 0 games.'
e2e_expect_row 11 'Modified games: 1 of 1 games.'
e2e_press_until Enter e2e_has_ended
[ "$(e2e_wait_ended)" = 0 ] || e2e_fail "exit status $(cat "$E2E_ENDED")"
e2e_expect_tty_restored
e2e_expect_colours_restored

cmp -s "$fixtures/expected.bin" "$E2E_DIR/$db" ||
  e2e_fail "the database is not the changed record byte for byte: $(cmp -l "$fixtures/expected.bin" "$E2E_DIR/$db" | head -5)"
cmp -s "$fixtures/hostile.rec" <(head -c 115 "$E2E_DIR/system/msx.bak") || e2e_fail "the backup lost the stored record"
e2e_expect_file "$ini" 'loader\r\n'
[ "$(e2e_title)" = "$before_title" ] || e2e_fail "the pane changed: $(e2e_title), was $before_title"
e2e_expect_modes_restored

# A game whose key is control bytes and whose title is blank, and no ROM of
# it: the menu names it by its key, which must reach the terminal as glyphs.
e2e_game '\033]0;PWNED\007\033[?1049l\233\033c' '' 111 >"$E2E_DIR/$db"
[ "$(wc -c <"$E2E_DIR/$db")" = 115 ] || e2e_fail "fixture: the key record is not 115 bytes"
printf 'loader\r\n' >"$E2E_DIR/$ini"
e2e_start_lingering ./launcher
e2e_wait_text 'Enter play'
e2e_keys Enter
e2e_wait_text 'in roms/.'
e2e_shows 'No ROM of ←]0;PWNED•←[?1049l¢←c in roms/.' || e2e_fail "the menu did not show the key as glyphs"
[ "$(e2e_title)" = "$before_title" ] || e2e_fail "the menu changed the pane: $(e2e_title), was $before_title"
e2e_press_until F10 e2e_has_ended
[ "$(e2e_wait_ended)" = 0 ] || e2e_fail "the launcher's exit status $(cat "$E2E_ENDED")"
e2e_expect_tty_restored
e2e_expect_colours_restored
e2e_expect_modes_restored
[ "$(e2e_title)" = "$before_title" ] || e2e_fail "the pane changed: $(e2e_title), was $before_title"

e2e_done
