#!/bin/bash
# The menu in terminals of 80x24, 80x25, 120x40 and 200x60: every line it
# needs stands on the pane where it belongs, read back row by row (each row
# compared whole, so every cell of it): the title bar, the last game the list
# has room for, the rule, the count line, the key help, the search line and
# both questions. An update is not started below 80x25. A terminal of 70x20
# gets a screen that says it is too small, on which keys do nothing, and the
# menu goes on when it grows to 80x24.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

games=70
for n in $(seq -w 1 "$games"); do e2e_game "K$n" "Game $n" 210; done >"$E2E_DIR/$db"

# pad WIDTH LEFT RIGHT: LEFT, blanks, then RIGHT ending in column WIDTH - 1.
pad() { printf '%s%*s' "$2" "$(($1 - 1 - ${#2}))" "$3"; }
# centred WIDTH TEXT: TEXT centred as the key help is, in WIDTH columns.
centred() { printf '%*s%s' "$((($1 - ${#2}) / 2))" '' "$2"; }
# rule WIDTH CHAR: WIDTH times CHAR.
rule() { local line='' i; for ((i = 0; i < $1; i++)); do line+=$2; done; printf '%s' "$line"; }

list_keys='Enter play  A-Z,0-9,/ find  Tab mine  F1 update MSX.DAT  F2 UPDATE.DAT  Esc exit'
search_keys='Enter/F3 next match  Backspace erase  Tab mine  Esc close'
update_keys='Y start the update  N or any other key: back to the list'
leave_keys='Y leave  F10 leave at once, unasked  N or any other key: back to the list'
# The keys of what the menu remembers, centred on the rule above the count line.
memory_keys='─F5 continue ─F6 favourite ─F7 recent ─F9 picture ─F12 favourites '
memory_rule() {
  local left=$((($1 - ${#memory_keys}) / 2))
  printf '%s%s%s' "$(rule "$left" ─)" "$memory_keys" "$(rule "$(($1 - left - ${#memory_keys}))" ─)"
}

# check_size COLUMNS ROWS: the menu in a pane of this size, through its places.
check_size() {
  local width=$1 height=$2
  local count_row=$((height - 1)) key_row=$height rule_row=$((height - 2)) last_list_row=$((height - 3))
  local list_rows=$((height - 5)) list_width=$width
  [ "$width" -ge 120 ] && list_width=80
  printf 'loader\r\n' >"$E2E_DIR/$ini"
  rm -f "$E2E_DIR/system/menu.pos"
  E2E_SIZE=${width}x$height e2e_start ./loader.exe
  e2e_wait_row "$count_row" "$(pad "$width" " 0 of $games games" "1/$games")"
  e2e_expect_row "$key_row" "$(centred "$width" "$list_keys")"
  e2e_expect_row "$rule_row" "$(memory_rule "$width")"
  local left=$(((width - 15) / 2))
  e2e_expect_row 1 "$(rule "$left" ═) MSX game menu $(rule "$((width - left - 15))" ═)"
  # The list fills every row down to the rule, the scroll mark at its end.
  local last
  last=$(printf 'Game %02d' "$list_rows")
  if [ "$width" -ge 120 ]; then
    # Beside the list, past its rule, the highlighted game's details.
    e2e_expect_row 3 "$(printf ' ►  %-76s│ %s' 'Game 01' 'Game 01')"
    e2e_expect_row 5 "$(printf '    %-76s│ %s' 'Game 03' 'MSX2, international')"
    e2e_expect_row "$last_list_row" "$(printf '    %-74s↓ │' "$last")"
  else
    e2e_expect_row 3 ' ►  Game 01'
    e2e_expect_row "$last_list_row" "$(printf '    %-*s↓' "$((list_width - 6))" "$last")"
  fi
  e2e_expect_colour "$key_row" "$(((width - ${#list_keys}) / 2 + 1))" 15/0

  # The search line, and its keys.
  e2e_keys /
  e2e_wait_row "$count_row" ' Find: _'
  e2e_expect_row "$key_row" "$(centred "$width" "$search_keys")"
  e2e_keys 1 0
  e2e_wait_row "$count_row" ' Find: 10_'
  # Esc closes the search line only; the next Esc asks.
  e2e_keys Escape
  e2e_wait_row "$count_row" "$(pad "$width" " 0 of $games games" "10/$games")"
  e2e_keys Escape
  e2e_wait_row "$count_row" ' Leave the menu? (Y/N)'
  e2e_expect_colour "$count_row" 2 14/0
  e2e_expect_row "$key_row" "$(centred "$width" "$leave_keys")"
  e2e_keys n
  e2e_wait_row "$count_row" "$(pad "$width" " 0 of $games games" "10/$games")"

  # An update only where its 80x25 screen fits.
  e2e_keys F1
  if [ "$height" -lt 25 ]; then
    e2e_wait_row "$count_row" ' An update needs a terminal of 80x25: make this one larger first.'
    e2e_expect_row "$key_row" "$(centred "$width" "$list_keys")"
  else
    e2e_wait_row "$count_row" ' Update from MSX.DAT: the file is not in update/. Start? (Y/N)'
    e2e_expect_row "$key_row" "$(centred "$width" "$update_keys")"
    e2e_keys n
  fi
  # A message stands until the next key, which acts as well.
  [ "$height" -ge 25 ] || e2e_keys Down Up
  e2e_wait_row "$count_row" "$(pad "$width" " 0 of $games games" "10/$games")"

  e2e_keys Escape
  e2e_wait_row "$count_row" ' Leave the menu? (Y/N)'
  e2e_keys y
  e2e_expect_exit 0
  e2e_expect_file "$ini" 'exit\r\n'
}

check_size 80 24
check_size 80 25
check_size 120 40
check_size 200 60

# Too small: a screen of its own; keys do nothing; larger, and it goes on.
printf 'loader\r\n' >"$E2E_DIR/$ini"
rm -f "$E2E_DIR/system/menu.pos"
E2E_SIZE=70x20 e2e_start ./loader.exe
e2e_wait_text 'The menu needs a terminal of at least 80x24,'
e2e_expect_row 10 "$(centred 70 'and this one is 70x20.')"
e2e_keys Enter Escape y F1
sleep 0.3
e2e_expect_row 10 "$(centred 70 'and this one is 70x20.')"
e2e_ended && e2e_fail "a key left the too-small screen"
e2e_expect_file "$ini" 'loader\r\n'
tmux -L "$E2E_SOCKET" resize-window -t e2e -x 80 -y 24 || e2e_fail "resize-window"
e2e_wait_row 23 "$(pad 80 " 0 of $games games" "1/$games")"
e2e_expect_row 24 "$list_keys"
e2e_expect_row 3 ' ►  Game 01'
# Smaller again, and back.
tmux -L "$E2E_SOCKET" resize-window -t e2e -x 79 -y 30 || e2e_fail "resize-window"
e2e_wait_text 'and this one is 79x30.'
tmux -L "$E2E_SOCKET" resize-window -t e2e -x 80 -y 24 || e2e_fail "resize-window"
e2e_wait_row 24 "$list_keys"
e2e_keys F10
e2e_expect_exit 0
e2e_expect_file "$ini" 'exit\r\n'
e2e_expect_terminal_restored
e2e_pass
