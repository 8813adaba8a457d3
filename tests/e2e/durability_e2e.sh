#!/bin/bash
# Nothing lost, and failures instead of signals, on real files:
# - update.exe killed between two record writes of the sort, when its copy
#   holds a game twice (a gdb breakpoint on the record write): msx.bin is as
#   the merge left it, and the next run, whose merge finds nothing to do,
#   rebuilds the backup from it and sorts it all the same (the mark the kill
#   left tells it to), with every game once, in msx.bin's own inode; the same
#   with the copy barred (a folder that holds a file at its name), so that
#   the sort is made in place and the kill comes between the two writes of
#   an exchange in msx.bin: the next run completes the exchange from the
#   mark's journal (left out where gdb is not installed, but for CI);
# - the database or the source cut short by another program while a prompt
#   waits: the failure report, not SIGBUS, and the terminal given back;
# - a file-size limit (ulimit -f): "Disk full" from both programs, not SIGXFSZ;
# - a FIFO in place of the control file: both programs end with "Path/File
#   access error" at once, and SIGTERM ends the update utility's report;
# - the launcher's report into a closed pipe: exit code 0, not SIGPIPE; the
#   programs it starts get SIGPIPE and SIGXFSZ at their defaults;
# - short of memory at start: update.exe says so, not "terminal type unknown".
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

copy=system/msx.srt
e2e_fresh_modes

# The menu stand-in notes the signals it was started with ignored too.
# shellcheck disable=SC2016 # expanded by the stand-in
e2e_menu_stand_in 'grep "^SigIgn:" /proc/$$/status >>menu.log'

# expect_report TEXT: the standard failure report with TEXT is on the pane.
expect_report() {
  e2e_wait_text "$1 in module UPDATE   at address "
  e2e_wait_text 'Hit any key to return to system'
}

# expect_menu_signals_default: the menu, as menu.log tells, was started with
# neither SIGPIPE (signal 13) nor SIGXFSZ (25) ignored.
expect_menu_signals_default() {
  python3 - "$E2E_DIR/menu.log" <<'EOF' || e2e_fail "the menu was started with SIGPIPE or SIGXFSZ ignored"
import sys
for line in open(sys.argv[1]):
    if line.startswith("SigIgn:"):
        mask = int(line.split()[1], 16)
        sys.exit(1 if mask & (1 << 12 | 1 << 24) else 0)
sys.exit(1)
EOF
}

# --- A kill between two writes of the sort ----------------------------------
# kill_between_writes: update.exe, sorting, is killed between two record
# writes, when its copy holds one game twice and another not at all; msx.bin is as the merge left it, and the next run keeps
# every game.
kill_between_writes() {
  local way=$1 pid account breakpoint inode
  e2e_lay_out 30000 descending 1  # a sort of some seconds optimised, time for gdb to attach
  breakpoint=bramble::MappedRecords::WriteRecord
  if [ "$way" = in-place ]; then
    e2e_lay_out 3000 descending 1  # in place, each exchange three calls
    mkdir "$E2E_DIR/system/msx.srn" && : >"$E2E_DIR/system/msx.srn/held"
    breakpoint=bramble::WriteRecord
  fi
  inode=$(stat -c %i "$E2E_DIR/$db")
  ln "$E2E_DIR/$db" "$E2E_DIR/linked.bin"
  e2e_start_lingering ./launcher
  e2e_wait_text 'Continue with update (Y/N)?'
  e2e_keys y
  e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
  pid=$(e2e_program_pid)
  if [ -z "$pid" ] || [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != update.exe ]; then
    e2e_fail "update.exe not found at its change prompt"
  fi
  # The debugger attaches while update.exe waits at the change prompt (an
  # attach during the sort itself could come after its end on a loaded
  # machine), lets the merge's writes go by and stops at the sort's first
  # figure; from there its first stop is the first exchange's write of the
  # held record, the second the next record write: killed there, the first
  # is made and the second is not. The record write is inline, so the
  # breakpoint has a location at each of its callers ("Breakpoint 1.4,
  # ..."). A build without debug information never stops there: the time
  # limit turns that into a failure instead of a hang.
  timeout $((E2E_TIMEOUT * 4)) gdb -p "$pid" -batch -ex "break $breakpoint" -ex 'disable 1' \
    -ex 'tbreak ShowPercentage' -ex continue -ex 'enable 1' -ex continue -ex continue -ex kill \
    >"$E2E_WORK/gdb.log" 2>&1 &
  local debugger=$!
  e2e_wait_until grep -q '^Temporary breakpoint 2 at ' "$E2E_WORK/gdb.log"
  e2e_keys a
  wait "$debugger" || true
  grep -Eq "Breakpoint 1(\\.[0-9]+)?, (0x[0-9a-f]+ in )?$breakpoint" "$E2E_WORK/gdb.log" || {
    cat "$E2E_WORK/gdb.log" >&2
    e2e_fail "the sort's record write was not reached"
  }
  [ "$(e2e_wait_ended)" = 0 ] || e2e_fail "the launcher's exit status $(cat "$E2E_ENDED")"
  [ "$(head -n 1 "$E2E_DIR/menu.log")" = menu ] || e2e_fail "the menu was not started after the kill"
  e2e_make_merged "$fixtures/merged.bin"
  if [ "$way" = copy ]; then
    cmp -s "$fixtures/merged.bin" "$E2E_DIR/$db" || e2e_fail "msx.bin is not as the merge left it"
  elif cmp -s "$fixtures/merged.bin" "$E2E_DIR/$db"; then
    e2e_fail "in place: msx.bin shows no write of the exchange"
  fi
  [ -e "$E2E_DIR/$copy" ] || e2e_fail "no mark left by the killed sort"
  e2e_log "$way: killed between two writes of the sort"

  # The next run finds nothing new and rebuilds the backup from msx.bin; the
  # copy the killed sort left has it sort all the same, on the update screen:
  # every game is still there, in title order.
  printf 'update 2\r\n' >"$E2E_DIR/$ini"
  rm -f "$E2E_DIR/menu.log"
  e2e_start_lingering ./launcher
  e2e_wait_text 'Continue with update (Y/N)?'
  e2e_keys y
  e2e_wait_text 'Update complete.' 120
  e2e_expect_row 10 'Games added to database: 0 games.'
  e2e_expect_row 11 'Modified games: 0 of 0 games.'
  e2e_expect_row 12 'Shorting database: Done.'
  e2e_press_until x e2e_has_ended
  if [ "$way" = copy ]; then
    cmp -s "$fixtures/merged.bin" "$E2E_DIR/$bak" || e2e_fail "the next run's backup is not msx.bin"
  fi
  e2e_expect_absent "$copy"
  account=$(e2e_expect_no_game_lost "$fixtures/merged.bin") || exit 1
  case $account in *"records in title order"*) ;; *) e2e_fail "the next run did not sort: $account" ;; esac
  # Each game once: the sorted database holds what the merge made, no more.
  python3 - "$fixtures/merged.bin" "$E2E_DIR/$db" <<'EOF' || e2e_fail "$way: a game lost or doubled"
import sys
def records(path):
    data = open(path, "rb").read()
    return sorted(data[i:i + 115] for i in range(0, len(data) - 114, 115))
sys.exit(0 if records(sys.argv[1]) == records(sys.argv[2]) else 1)
EOF
  [ "$(stat -c %i "$E2E_DIR/$db")" = "$inode" ] || e2e_fail "$way: msx.bin is a new file"
  cmp -s "$E2E_DIR/$db" "$E2E_DIR/linked.bin" || e2e_fail "$way: the hard link does not see the sorted database"
  rm -rf "$E2E_DIR/system/msx.srn" "$E2E_DIR/linked.bin"
  e2e_log "$way, the next run: $account"
  expect_menu_signals_default
}
if e2e_have gdb "a kill between two writes of the sort"; then
  kill_between_writes copy
  kill_between_writes in-place
fi

# --- Files cut short during a prompt ----------------------------------------
# cut_short FILE ANSWER TEXT: the change prompt is up, FILE is cut to nothing,
# ANSWER is pressed; the report with TEXT follows. After a Yes the rewrite of
# the game asked about meets the cut: its report stands in the colours then
# in force, black on black, so only the way the program ends can be seen.
cut_short() {
  e2e_lay_out 200 ascending 100  # both files large enough to be mapped
  e2e_start_lingering ./update.exe
  e2e_wait_text 'Continue with update (Y/N)?'
  e2e_keys y
  e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
  : >"$E2E_DIR/$1"
  e2e_keys "$2"
  [ -z "$3" ] || expect_report "$3"
  e2e_press_until x e2e_has_ended
  [ "$(cat "$E2E_ENDED")" = 0 ] || e2e_fail "$1 cut short: exit status $(cat "$E2E_ENDED")"
  e2e_expect_tty_restored
  e2e_expect_modes_restored
  e2e_expect_file "$ini" 'update 2\r\n'
  cmp -s "$fixtures/msx.bin" "$E2E_DIR/$bak" || e2e_fail "$1 cut short: the backup changed"
  e2e_log "$1 cut short at the prompt, answered $2: the report${3:+ \"$3\"}"
}
cut_short "$db" n 'Input past end of file'             # the next search reads the database
cut_short update/update.dat y 'Input past end of file' # the next source record
cut_short "$db" y ''                                   # the rewrite: "Disk full"

# --- A file-size limit ------------------------------------------------------
e2e_lay_out 300 ascending 1  # 34,500 bytes: the backup passes 16 KiB
e2e_start_lingering bash -c 'ulimit -f 16 && exec ./update.exe'
expect_report 'Disk full'
e2e_press_until x e2e_has_ended
[ "$(cat "$E2E_ENDED")" = 0 ] || e2e_fail "ulimit -f: update.exe's exit status $(cat "$E2E_ENDED")"
e2e_expect_tty_restored
cmp -s "$fixtures/msx.bin" "$E2E_DIR/$db" || e2e_fail "ulimit -f: the database changed"
e2e_expect_file "$ini" 'update 2\r\n'

printf 'exit\r\n' >"$E2E_DIR/$ini"
e2e_start_lingering bash -c 'ulimit -f 0 && exec ./launcher'
e2e_wait_text 'Disk full in module LAUNCHER at address '
e2e_press_until x e2e_has_ended
[ "$(cat "$E2E_ENDED")" = 0 ] || e2e_fail "ulimit -f: the launcher's exit status $(cat "$E2E_ENDED")"
e2e_expect_file "$ini" 'exit\r\n'
e2e_log "ulimit -f: \"Disk full\" from both programs"

# --- A FIFO in place of the control file ------------------------------------
rm -f "$E2E_DIR/$ini"
mkfifo "$E2E_DIR/$ini"
e2e_start_lingering ./launcher
e2e_wait_text 'Path/File access error in module LAUNCHER at address ' 5
e2e_press_until x e2e_has_ended
[ "$(cat "$E2E_ENDED")" = 0 ] || e2e_fail "FIFO: the launcher's exit status $(cat "$E2E_ENDED")"

e2e_start_lingering ./update.exe
expect_report 'Path/File access error'
pid=$(e2e_program_pid)
[ -n "$pid" ] || e2e_fail "FIFO: no update.exe process at its report"
kill -TERM "$pid"
e2e_wait_within 5 e2e_has_ended
[ "$(cat "$E2E_ENDED")" = 143 ] || e2e_fail "FIFO: SIGTERM did not end update.exe (status $(cat "$E2E_ENDED"))"
e2e_expect_tty_restored
e2e_expect_modes_restored
[ -p "$E2E_DIR/$ini" ] || e2e_fail "FIFO: the control file was replaced"
e2e_log "FIFO control file: refused at once by both programs"
rm -f "$E2E_DIR/$ini"

# --- The signals the menu starts with --------------------------------------
# The launcher ignores SIGPIPE and SIGXFSZ itself; the menu it starts does not.
printf 'loader\r\n' >"$E2E_DIR/$ini"
rm -f "$E2E_DIR/menu.log"
e2e_start_lingering ./launcher
[ "$(e2e_wait_ended)" = 0 ] || e2e_fail "loader: the launcher's exit status $(cat "$E2E_ENDED")"
expect_menu_signals_default
e2e_log "the menu started with SIGPIPE and SIGXFSZ at their defaults"

# --- The launcher's report into a closed pipe -------------------------------
rm -rf "$E2E_DIR/system"
status=$(cd "$E2E_DIR" && python3 -c '
import os, subprocess, sys
read_end, write_end = os.pipe()
os.close(read_end)
print(subprocess.run(["./launcher"], stdin=subprocess.DEVNULL, stdout=write_end, timeout=float(sys.argv[1])).returncode)' "$E2E_TIMEOUT")
[ "$status" = 0 ] || e2e_fail "the launcher's report into a closed pipe: exit status $status"
mkdir -p "$E2E_DIR/system"
e2e_log "the launcher's report into a closed pipe: exit status 0"

# --- Short of memory at start ----------------------------------------------
# Address-space limits from too small to load the program up to enough to run
# it: where memory runs short before the screen is set up, update.exe ends in
# its failure report with "Out of memory", and never says that the terminal
# type is unknown.
command -v script >/dev/null 2>&1 || e2e_skip "script (util-linux) is not installed"
printf 'loader\r\n' >"$E2E_DIR/$ini"
said_so=0
for limit in $(seq 3000 200 16000); do
  out=$(cd "$E2E_DIR" || exit
    TERM=$E2E_TERM timeout -s KILL 0.5 script -qec "bash -c 'ulimit -v $limit && exec ./update.exe'" /dev/null \
      </dev/null 2>&1)
  case $out in *"is unknown"*) e2e_fail "ulimit -v $limit: $out" ;; esac
  case $out in *"Out of memory in module UPDATE"*) said_so=$((said_so + 1)) ;; esac
done
[ "$said_so" -gt 0 ] || e2e_fail "no limit met the start short of memory"
e2e_log "short of memory at start: said so under $said_so of the limits"

e2e_done
