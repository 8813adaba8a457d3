#!/bin/bash
# The keys people press, through a real terminal: Alt+Y and keypad Enter are
# passed over at "Continue with update (Y/N)?", Alt+K at the change prompt
# (no Keep all: the next game is still asked about), and Ctrl+Left ends the
# closing press-any-key wait. The database shows which answers were taken.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

e2e_game K1 'First Game' 100 >"$E2E_DIR/$db"
e2e_game K2 'Second Game' 200 >>"$E2E_DIR/$db"
{
  e2e_game K1 'KONAMI First' 100
  e2e_game K2 'KONAMI Second' 200
} >"$E2E_DIR/update/update.dat"
printf 'update 2\r\n' >"$E2E_DIR/$ini"

# still_asking ROW TEXT: after a moment, ROW still reads TEXT (the key was
# passed over).
still_asking() {
  sleep 0.3
  e2e_expect_row "$1" "$2"
}

e2e_start ./update.exe
e2e_wait_row 8 'Continue with update (Y/N)? ▄'
e2e_keys M-y
still_asking 8 'Continue with update (Y/N)? ▄'
e2e_keys KPEnter
still_asking 8 'Continue with update (Y/N)? ▄'
e2e_keys y
e2e_wait_row 8 'Continue with update (Y/N)? Yes'

e2e_wait_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_expect_row 10 'The game "First Game   [100]"'
e2e_keys M-k
still_asking 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_keys y
# Not Keep all: the second game is asked about too.
e2e_wait_row 10 'The game "Second Game   [200]"'
e2e_wait_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_keys n
e2e_wait_text '- Press any key to restart Bramble Loader -'
e2e_expect_row 11 'Modified games: 1 of 2 games.'
e2e_press_until C-Left e2e_ended
e2e_expect_exit 0
e2e_expect_file "$ini" 'loader\r\n'
{
  e2e_game K1 'KONAMI First' 100
  e2e_game K2 'Second Game' 200
} | cmp -s - "$E2E_DIR/$db" || e2e_fail "$db: $(od -c "$E2E_DIR/$db" | head)"
e2e_expect_terminal_restored
e2e_pass
