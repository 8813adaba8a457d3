#!/bin/bash
# The installed update.exe in a real terminal: the refusal screen, the
# hand-back of "loader", the failure report without a control file, a signal,
# a terminal too small, and no terminal at all.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

banner='Bramble LOADER database update utility & ZED ROM MATCH Engine'

# No terminal: one line on standard error, exit status 2, no file touched.
printf 'update 1\r\n' >"$E2E_DIR/$ini"
(cd "$E2E_DIR" && timeout "$E2E_TIMEOUT" ./update.exe </dev/null >"$E2E_WORK/out" 2>"$E2E_WORK/err")
status=$?
[ "$status" = 2 ] || e2e_fail "without a terminal: exit status $status"
if [ "$(wc -l <"$E2E_WORK/err")" != 1 ] || ! grep -q 'needs a terminal' "$E2E_WORK/err"; then
  e2e_fail "without a terminal: stderr was '$(cat "$E2E_WORK/err")'"
fi
e2e_expect_file "$ini" 'update 1\r\n'
[ "$(ls "$E2E_DIR/system")" = loader.ini ] || e2e_fail "files appeared: $(ls "$E2E_DIR/system")"

# An unknown terminal type: the same.
e2e_start env TERM=no-such-terminal ./update.exe
e2e_expect_exit 2
e2e_expect_file "$ini" 'update 1\r\n'

# The refusal screen, left with Ctrl-C, which is a key like any other.
printf 'exit\r\n' >"$E2E_DIR/$ini"
e2e_start ./update.exe
e2e_wait_text '- Press any key to exit -'
e2e_expect_row 1 "$banner"
e2e_expect_row 3 ''
e2e_expect_row 4 "This utility can't run alone."
e2e_expect_row 5 'Please select UPDATE DATABASE option from'
e2e_expect_row 6 'Bramble Loader front-end menu.'
e2e_expect_row 7 ''
e2e_expect_row 8 '- Press any key to exit -'
for row in 1 2 4 5 6; do e2e_expect_colour "$row" 1 2/0; done
# The trail drains from white through light green to green.
e2e_wait_until e2e_colour_is 8 25 2/0
e2e_expect_file "$ini" 'exit\r\n'
e2e_press_until C-c e2e_ended
e2e_expect_exit 0
e2e_expect_file "$ini" 'loader\r\n'
e2e_expect_terminal_restored

# No control file: the banner, then the failure report; Esc ends it.
rm -f "$E2E_DIR/$ini"
e2e_start ./update.exe
e2e_wait_text 'Hit any key to return to system'
e2e_expect_row 1 "$banner"
report=$(e2e_row 4)
case "$report" in
  'File not found in module UPDATE   at address '?*) ;;
  *) e2e_fail "report line: '$report'" ;;
esac
e2e_expect_row 6 'Hit any key to return to system'
e2e_expect_colour 4 1 2/0
e2e_press_until Escape e2e_ended
e2e_expect_exit 0
e2e_expect_absent "$ini"
e2e_expect_terminal_restored

# SIGTERM or SIGHUP while the banner is written: the terminal comes back, the
# process ends by the signal, and the word stays (no hand-back). At real
# speed, as faketime would stand between the signal and the exit status.
for signal in TERM:143 HUP:129; do
  printf 'exit\r\n' >"$E2E_DIR/$ini"
  E2E_SPEED=1 e2e_start ./update.exe
  e2e_wait_text 'Bramble LOADER'
  pid=$(e2e_program_pid)
  [ -n "$pid" ] || e2e_fail "no process for update.exe"
  kill -"${signal%:*}" "$pid"
  e2e_expect_exit "${signal#*:}"
  e2e_expect_file "$ini" 'exit\r\n'
  e2e_expect_terminal_restored
done

# Too small a terminal: a hint in the last row; enlarged, the whole screen.
printf 'loader\r\n' >"$E2E_DIR/$ini"
E2E_SIZE=60x20 e2e_start ./update.exe
e2e_wait_text 'Terminal too small: 80x25 needed'
e2e_wait_row 1 "${banner:0:60}"
tmux -L "$E2E_SOCKET" resize-window -t e2e -x 80 -y 25
e2e_wait_text '- Press any key to exit -'
e2e_wait_row 1 "$banner"
e2e_screen | grep -q 'Terminal too small' && e2e_fail "hint still shown after the resize"
e2e_press_until Enter e2e_ended
e2e_expect_exit 0
e2e_expect_file "$ini" 'loader\r\n'

e2e_pass
