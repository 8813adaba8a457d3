#!/bin/bash
# The launcher ended by SIGTERM or SIGHUP while the menu runs, in a real
# terminal: the signal is passed on to the menu, which gives the terminal
# back and ends, and then the launcher ends by the same signal. The terminal's
# modes, screen and colours are as before, no process of the menu is left,
# and what comes next is written on the ordinary screen.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

e2e_fresh_modes

# Processes whose command name is $1 and whose directory is the front end's.
in_front_end() {
  local comm pid
  while IFS= read -r comm; do
    pid=${comm#/proc/}
    pid=${pid%/comm}
    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$E2E_DIR" ] && echo "$pid"
  done < <(grep -lx -- "$1" /proc/[0-9]*/comm 2>/dev/null)
  return 0
}

# SIGNALS chooses (TERM and HUP unless set).
for signal in ${SIGNALS:-TERM HUP}; do
  printf 'loader\r\n' >"$E2E_DIR/$ini"
  e2e_start_lingering ./launcher
  e2e_wait_text 'Esc exit'
  launcher=$(in_front_end launcher)
  [ -n "$launcher" ] || e2e_fail "SIG$signal: no launcher process"
  [ -n "$(in_front_end loader.exe)" ] || e2e_fail "SIG$signal: no menu process"
  kill -"$signal" "$launcher"
  status=$(e2e_wait_ended)
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" = "$expected" ] || e2e_fail "SIG$signal: exit status $status, expected $expected"
  left=$(in_front_end loader.exe)
  [ -z "$left" ] || e2e_fail "SIG$signal: the menu is left running ($left)"
  e2e_expect_tty_restored
  e2e_expect_modes_restored
  e2e_expect_colours_restored
  e2e_gone 'Esc exit' || e2e_fail "SIG$signal: the menu's screen is still shown"
  e2e_expect_file "$ini" 'loader\r\n'
  e2e_log "SIG$signal to the launcher with the menu running: menu and launcher ended, terminal given back"
done

e2e_done
