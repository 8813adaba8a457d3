#!/bin/bash
# update.exe killed with SIGKILL at a random moment of the backup, the merge
# and the sort, on real files, started by the launcher: no game is lost (each
# is whole in msx.bin or in msx.bak), and the launcher's next turn starts the
# menu, a stand-in that notes its start and asks to exit. RANDOM_SEED repeats
# a run's moments.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

RANDOM=${RANDOM_SEED:=$$}
e2e_log "moments from RANDOM_SEED=$RANDOM_SEED"
e2e_fresh_modes

e2e_menu_stand_in

# kill_at STAGE COUNT ORDER NEW MILLISECONDS: a database of COUNT games in
# title ORDER, an update file with NEW games (e2e_lay_out); the launcher from
# "update 2"; update.exe killed at a random moment of STAGE, up to
# MILLISECONDS after it began (about as long as the stage lasts), or, for the
# backup and the merge where gdb is installed, at a random one of its steps.
kill_at() {
  local stage=$1 within=$5
  e2e_lay_out "$2" "$3" "$4"

  # The backup's debugger attaches at the banner: at the real pace the texts
  # before the backup give it seconds for that, however loaded the machine.
  local pace=$E2E_SPEED
  if [ "$stage" = backup ] && command -v gdb >/dev/null 2>&1; then E2E_SPEED=1; fi
  e2e_start_lingering ./launcher
  E2E_SPEED=$pace
  local pause pid shown
  if [ "$stage" = backup ] && command -v gdb >/dev/null 2>&1; then
    # The backup is copied in blocks of 1,024 records and lasts a moment
    # only, too short to be caught on the screen: a debugger, attached at the
    # banner, lets a random number of the backup's block writes go by, and
    # kills update.exe at the next one.
    e2e_wait_text 'Bramble LOADER'
    pid=$(e2e_program_pid)
    [ -n "$pid" ] || e2e_fail "$stage: update.exe not found running"
    local blocks=$((($2 + 1023) / 1024))
    local passed=$((RANDOM % blocks))
    timeout $((E2E_TIMEOUT * 2)) gdb -p "$pid" -batch -ex 'break bramble::MappedRecordFile::WriteAt' \
      -ex "ignore 1 $passed" -ex continue -ex kill >"$E2E_WORK/gdb.log" 2>&1 || true
    grep -Eq 'Breakpoint 1(\.[0-9]+)?, .*MappedRecordFile::WriteAt' "$E2E_WORK/gdb.log" || {
      cat "$E2E_WORK/gdb.log" >&2
      e2e_fail "$stage: the backup's block write $((passed + 1)) was not reached"
    }
    pause="block $((passed + 1)) of $blocks"
    shown=$(e2e_screen | grep -E '%|Scanning|Done' | tail -n 1)
  elif [ "$stage" = merge ] && command -v gdb >/dev/null 2>&1; then
    # The merge, too, lasts a tenth of a second or so in an optimised build:
    # the debugger, attached at the first prompt, lets a random number of
    # the merge's records go by (its progress line is drawn once per
    # record) and kills update.exe at the next one. Keys typed meanwhile
    # wait in the terminal.
    e2e_wait_text 'Continue with update (Y/N)?'
    pid=$(e2e_program_pid)
    [ -n "$pid" ] || e2e_fail "$stage: update.exe not found running"
    # Each record let go by is a stop in the debugger: on a loaded machine
    # with few cores that takes tens of milliseconds, a minute or more for
    # them all.
    local passed=$((RANDOM % $4))
    timeout $((E2E_TIMEOUT * 8)) gdb -p "$pid" -batch -ex 'break ShowProgress' \
      -ex "ignore 1 $passed" -ex continue -ex kill >"$E2E_WORK/gdb.log" 2>&1 &
    local debugger=$!
    e2e_wait_until grep -q '^Breakpoint 1 at ' "$E2E_WORK/gdb.log"
    e2e_keys y
    e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
    e2e_keys a
    wait "$debugger" || true
    grep -Eq 'Breakpoint 1(\.[0-9]+)?, .*ShowProgress' "$E2E_WORK/gdb.log" || {
      cat "$E2E_WORK/gdb.log" >&2
      e2e_fail "$stage: the merge's record $((passed + 1)) was not reached"
    }
    pause="record $((passed + 1)) of $(($4 + 1))"
    shown=$(e2e_screen | grep -E '%|Scanning|Done' | tail -n 1)
  else
    if [ "$stage" = backup ]; then
      e2e_wait_until e2e_backup_running
    else
      e2e_wait_text 'Continue with update (Y/N)?'
      e2e_keys y
      e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
      e2e_keys a
      e2e_wait_until "e2e_${stage}_running"
    fi
    local ms=$((RANDOM % within))
    pause=$(printf '%d.%03ds' $((ms / 1000)) $((ms % 1000)))
    sleep "${pause%s}"
    pid=$(e2e_program_pid)
    if [ -z "$pid" ] || [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != update.exe ]; then
      e2e_fail "$stage: update.exe not found running"
    fi
    shown=$(e2e_screen | grep -E '%|Scanning|Done' | tail -n 1)
    kill -KILL "$pid"
  fi

  [ "$(e2e_wait_ended)" = 0 ] || e2e_fail "$stage: the launcher's exit status $(cat "$E2E_ENDED")"
  [ "$(cat "$E2E_DIR/menu.log" 2>/dev/null)" = menu ] || e2e_fail "$stage: the menu was not started once after the kill"
  e2e_expect_file "$ini" 'loader\r\n'
  e2e_expect_tty_restored
  e2e_expect_modes_restored
  e2e_expect_colours_restored
  local account
  account=$(e2e_expect_no_game_lost "$fixtures/msx.bin") || exit 1
  e2e_log "killed in the $stage, $pause on, at '$shown': $account"
}

for _ in 1 2; do
  kill_at backup 99999 ascending 1 50
  kill_at merge 3000 descending 3000 500
  kill_at sort 16000 descending 1 1000  # a sort of about a second (optimised)
done

e2e_done
