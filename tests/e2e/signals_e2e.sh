#!/bin/bash
# The update utility and its terminal: SIGTERM and SIGHUP at each stage of a
# run give the terminal back and end the run between two record writes; a
# resize in the middle of a run redraws the screen; a terminal too small, no
# TERM or a terminal type that cannot place the cursor, and standard input or
# output that is not a terminal each get a clear message and lose nothing.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

e2e_fresh_modes

# interrupt STAGE SIGNAL: runs update.exe up to STAGE, sends SIGNAL, and
# checks what it leaves behind.
interrupt() {
  local stage=$1 signal=$2 count=20 order=ascending
  case $stage in
    backup) count=99999 ;;  # the most the five-digit keys and titles allow
    sort) count=16000 order=descending ;;  # a sort of a second or so: long enough to be caught running
  esac
  e2e_lay_out "$count" "$order" 1  # a renamed game and a new one
  # The banner stage is signalled once the banner shows, and the backup's
  # debugger attaches then: at the real pace the texts before the backup give
  # that seconds, however loaded the machine.
  local pace=$E2E_SPEED
  case $stage in banner | backup) E2E_SPEED=1 ;; esac
  e2e_start_lingering ./update.exe
  E2E_SPEED=$pace
  local pid signalled=
  case $stage in
    banner) e2e_wait_text 'Bramble LOADER' ;;
    backup)
      # The backup is copied in blocks and takes a moment only. The process
      # is found before it starts; a debugger stops it at the backup's first
      # write (the first block) and sends the signal there, so the copy ends
      # at its next figure. Without gdb the signal follows as soon as the
      # backup shows.
      e2e_wait_text 'Bramble LOADER'
      pid=$(e2e_program_pid)
      [ -n "$pid" ] || e2e_fail "$stage: no update.exe process"
      if command -v gdb >/dev/null 2>&1; then
        timeout $((E2E_TIMEOUT * 2)) gdb -p "$pid" -batch -ex 'break bramble::MappedRecordFile::WriteAt' -ex continue \
          -ex delete -ex "signal SIG$signal" >"$E2E_WORK/gdb.log" 2>&1 || true
        grep -Eq 'Breakpoint 1(\.[0-9]+)?, .*MappedRecordFile::WriteAt' "$E2E_WORK/gdb.log" || {
          cat "$E2E_WORK/gdb.log" >&2
          e2e_fail "backup: the backup's first write was not reached"
        }
        signalled=1
      else
        e2e_wait_until e2e_backup_running
      fi
      ;;
    question) e2e_wait_text 'Continue with update (Y/N)?' ;;
    prompt | sort)
      e2e_wait_text 'Continue with update (Y/N)?'
      e2e_keys y
      e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
      if [ "$stage" = sort ]; then
        e2e_keys a
        e2e_wait_until e2e_sort_running
      fi
      ;;
  esac
  [ -n "${pid:-}" ] || pid=$(e2e_program_pid)
  [ -n "$pid" ] || e2e_fail "$stage: no update.exe process"
  [ -n "$signalled" ] || kill -"$signal" "$pid"
  local status expected
  status=$(e2e_wait_ended)
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" = "$expected" ] || e2e_fail "$stage, SIG$signal: exit status $status, expected $expected"
  e2e_expect_tty_restored
  e2e_expect_colours_restored
  e2e_expect_modes_restored
  e2e_expect_file "$ini" 'update 2\r\n'
  local account
  account=$(e2e_expect_no_game_lost "$fixtures/msx.bin") || exit 1
  e2e_log "SIG$signal during the $stage: $account"
  # The signal came where it was meant to.
  case $stage in
    banner)
      cmp -s "$fixtures/msx.bin" "$E2E_DIR/$db" || e2e_fail "banner: the database changed"
      e2e_expect_absent "$bak" ;;
    question)
      cmp -s "$fixtures/msx.bin" "$E2E_DIR/$db" || e2e_fail "question: the database changed"
      cmp -s "$fixtures/msx.bin" "$E2E_DIR/$bak" || e2e_fail "question: the backup is not whole" ;;
    backup)
      [ "$(stat -c %s "$E2E_DIR/$bak")" -lt "$(stat -c %s "$fixtures/msx.bin")" ] ||
        e2e_fail "backup: the signal came after the backup was made"
      cmp -s "$fixtures/msx.bin" "$E2E_DIR/$db" || e2e_fail "backup: the database changed" ;;
    sort)
      cmp -s "$fixtures/msx.bin" "$E2E_DIR/$db" && e2e_fail "sort: the database was not touched"
      # The merged games, in part reordered.
      e2e_make_merged "$fixtures/merged.bin"
      e2e_expect_same_records "$fixtures/merged.bin" ;;
  esac
}

# SIGNALS (TERM and HUP unless set; set and empty: none) and STAGES choose
# a part; OTHER_CHECKS=no leaves out what follows the signals.
for signal in ${SIGNALS-TERM HUP}; do
  for stage in ${STAGES:-banner backup question prompt sort}; do
    interrupt "$stage" "$signal"
  done
done
[ "${OTHER_CHECKS:-yes}" = yes ] || e2e_done

# A resize in the middle of a run: too small (the hint), larger, then the
# right size again; each time the screen is drawn anew, and the run goes on.
e2e_lay_out 20 descending 1
e2e_start_lingering ./update.exe
e2e_wait_text 'Continue with update (Y/N)?'
e2e_keys y
e2e_wait_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
tmux -L "$E2E_SOCKET" resize-window -t e2e -x 60 -y 20
e2e_wait_text 'Terminal too small: 80x25 needed'
e2e_wait_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_expect_row 1 'Bramble LOADER database update utility & ZED ROM MATCH Engin'
tmux -L "$E2E_SOCKET" resize-window -t e2e -x 100 -y 30
e2e_wait_until e2e_gone 'Terminal too small'
e2e_wait_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_expect_row 1 'Bramble LOADER database update utility & ZED ROM MATCH Engine'
tmux -L "$E2E_SOCKET" resize-window -t e2e -x 80 -y 25
e2e_wait_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_expect_row 1 'Bramble LOADER database update utility & ZED ROM MATCH Engine'
e2e_expect_row 8 'Continue with update (Y/N)? Yes'
e2e_expect_row 10 'The game "Title 00019   [111]"'
e2e_expect_row 11 'has chanched to "Renamed game   [111]"'
e2e_keys y
e2e_wait_text '- Press any key to restart Bramble Loader -'
e2e_expect_row 10 'Games added to database: 1 games.'
e2e_press_until Enter e2e_has_ended
[ "$(e2e_wait_ended)" = 0 ] || e2e_fail "after the resizes: exit status $(cat "$E2E_ENDED")"
e2e_expect_no_game_lost "$fixtures/msx.bin" >/dev/null || exit 1
[ "$(stat -c %s "$E2E_DIR/$db")" = $((21 * 115)) ] || e2e_fail "after the resizes: the game was not added"
e2e_expect_file "$ini" 'loader\r\n'

# Too small a terminal from the start: the hint, and a run that still works
# (here answered No): nothing lost.
e2e_lay_out 20 ascending 1
E2E_SIZE=60x20 e2e_start_lingering ./update.exe
e2e_wait_text 'Terminal too small: 80x25 needed'
e2e_wait_text 'Continue with update (Y/N)?'
e2e_keys n
e2e_wait_text '- Press any key to return Bramble Loader menu -'
e2e_press_until Enter e2e_has_ended
[ "$(e2e_wait_ended)" = 0 ] || e2e_fail "too small: exit status $(cat "$E2E_ENDED")"
cmp -s "$fixtures/msx.bin" "$E2E_DIR/$db" || e2e_fail "too small: the database changed"
cmp -s "$fixtures/msx.bin" "$E2E_DIR/$bak" || e2e_fail "too small: no backup"
e2e_expect_file "$ini" 'loader\r\n'

# No usable terminal: one clear line, exit status 2, and no file touched.
refused() {
  local label=$1
  shift
  e2e_lay_out 20 ascending 1
  local files_before
  files_before=$(cd "$E2E_DIR" && find . -type f -printf '%p %s %T@\n' | sort)
  e2e_start_lingering "$@"
  local status
  status=$(e2e_wait_ended)
  [ "$status" = 2 ] || e2e_fail "$label: exit status $status"
  e2e_shows 'update.exe: needs a terminal' || e2e_fail "$label: no message on the screen"
  e2e_log "$label: $(e2e_screen | grep 'update.exe:')"
  [ "$(cd "$E2E_DIR" && find . -type f -printf '%p %s %T@\n' | sort)" = "$files_before" ] ||
    e2e_fail "$label: files changed"
  e2e_expect_tty_restored
  e2e_expect_colours_restored
  e2e_expect_modes_restored
}
refused 'TERM unset' env -u TERM ./update.exe
refused 'TERM empty' env TERM= ./update.exe
refused 'TERM dumb' env TERM=dumb ./update.exe
refused 'TERM unknown' env TERM=no-such-terminal ./update.exe
refused 'stdin not a terminal' sh -c './update.exe </dev/null'
refused 'stdout not a terminal' sh -c './update.exe >/dev/null'

e2e_done
