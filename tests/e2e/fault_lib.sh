# shellcheck shell=bash
# Helpers of the fault end-to-end scripts (hostile input, signals, killed
# runs, launcher robustness), on top of lib.sh. Source after lib.sh.

# e2e_start_lingering COMMAND...: e2e_start, but the pane stays alive after the
# command (tmux shows a dead pane without a cursor), so the terminal's modes
# can be read once the command has ended. The tty settings are taken before
# and after it ($E2E_ENDED.before, .after); its status lands in $E2E_ENDED. The
# pane lingers until e2e_release, which the next e2e_start_lingering and e2e_done
# call: killing it would leave faketime's semaphore behind, and a later
# faketime of the same process id would fail on it.
E2E_ENDED=
e2e_start_lingering() {
  e2e_release
  E2E_ENDED=$E2E_WORK/ended
  rm -f "$E2E_ENDED" "$E2E_ENDED.before" "$E2E_ENDED.after" "$E2E_ENDED.release"
  # shellcheck disable=SC2016 # expanded by the wrapper shell
  e2e_start bash -c 'F=$1; shift; stty -g >"$F.before"; "$@"; s=$?; stty -g >"$F.after"; printf "[ended %s]\\n" $s; echo $s >"$F.tmp" && mv "$F.tmp" "$F"; until [ -e "$F.release" ]; do sleep 0.05; done' \
    wrapper "$E2E_ENDED" "$@"
}

# e2e_release: lets a lingering pane end, and waits until it has.
e2e_release() {
  [ -n "$E2E_ENDED" ] || return 0
  touch "$E2E_ENDED.release"
  e2e_wait_until e2e_pane_gone
  E2E_ENDED=
}

# e2e_pane_gone: the pane's command has ended, or the pane is gone.
e2e_pane_gone() {
  [ -f "$E2E_WORK/exit" ] || ! tmux -L "$E2E_SOCKET" has-session 2>/dev/null ||
    [ "$(tmux -L "$E2E_SOCKET" display -p -t e2e '#{pane_dead}' 2>/dev/null)" != 0 ]
}

# e2e_done: e2e_pass after releasing the last lingering pane.
e2e_done() {
  e2e_release
  e2e_pass
}

# e2e_has_ended: the command of e2e_start_lingering has ended.
e2e_has_ended() { [ -f "$E2E_ENDED" ]; }

# e2e_wait_ended: waits for the command of e2e_start_lingering to end;
# prints its status.
e2e_wait_ended() {
  e2e_wait_until e2e_has_ended
  cat "$E2E_ENDED"
}

# e2e_expect_colours_restored: what is written after the command comes out in
# the terminal's own colours, not in those the command used last.
e2e_expect_colours_restored() {
  local row
  row=$(e2e_screen | grep -n '^\[ended ' | tail -n 1 | cut -d: -f1)
  [ -n "$row" ] || e2e_fail "no line written after the command"
  [ "$(e2e_colour "$row" 2)" = 7/0 ] || e2e_fail "colours not given back: $(e2e_colour "$row" 2) after the command"
}

# e2e_expect_tty_restored: the tty settings after the command are those before.
e2e_expect_tty_restored() {
  cmp -s "$E2E_ENDED.before" "$E2E_ENDED.after" ||
    e2e_fail "tty settings not given back: $(cat "$E2E_ENDED.after"), were $(cat "$E2E_ENDED.before")"
}

# The stages of an update run that last a while, told by the screen.
e2e_backup_running() { e2e_row 7 | grep -q '^Making backup of MSX.BIN file\.\.\.  *[0-9]* %$'; }
e2e_merge_running() { e2e_row 9 | grep -q '^Scanning record [0-9]* of [0-9]*$' && ! e2e_shows 'Games added'; }
e2e_sort_running() { e2e_row 12 | grep -q '^Shorting database: [0-9]* %$'; }

# The pane's title and bell, and its modes, as tmux sees them.
e2e_title() { tmux -L "$E2E_SOCKET" display -p -t e2e 'title=#{pane_title} bell=#{window_bell_flag}'; }
e2e_modes() {
  tmux -L "$E2E_SOCKET" display -p -t e2e \
    'alternate=#{alternate_on} cursor=#{cursor_flag} insert=#{insert_flag} keypad=#{keypad_flag} keypad_cursor=#{keypad_cursor_flag} mouse=#{mouse_any_flag} origin=#{origin_flag} wrap=#{wrap_flag}'
}

# e2e_fresh_modes: the modes of a fresh pane, for comparison (in $E2E_FRESH_MODES).
E2E_FRESH_MODES=
e2e_fresh_modes() {
  e2e_start_lingering true
  e2e_wait_ended >/dev/null
  E2E_FRESH_MODES=$(e2e_modes)
}

# e2e_expect_modes_restored: the pane's modes are those of a fresh pane.
e2e_expect_modes_restored() {
  [ "$(e2e_modes)" = "$E2E_FRESH_MODES" ] || e2e_fail "terminal modes not given back: $(e2e_modes), fresh: $E2E_FRESH_MODES"
}

# e2e_make_database PATH COUNT ORDER: COUNT game records, keys GAME-00001...,
# titles in ascending or descending ORDER.
e2e_make_database() {
  local count=$2 i rank key title
  for ((i = 1; i <= count; i++)); do
    rank=$i
    [ "$3" = ascending ] || rank=$((count + 1 - i))
    printf -v key 'GAME-%05d' "$i"
    printf -v title 'Title %05d' "$rank"
    e2e_game "$key" "$title" 111
  done >"$1"
}

# e2e_make_update PATH NEW: an update file renaming GAME-00002, then NEW games
# that no database of e2e_make_database holds (titles carrying the format mark).
e2e_make_update() {
  local i key title
  {
    e2e_game GAME-00002 'Renamed game' 111
    for ((i = 1; i <= $2; i++)); do
      printf -v key 'NEW-%05d' "$i"
      printf -v title 'KONAMI New %05d' "$i"
      e2e_game "$key" "$title" 210
    done
  } >"$1"
}

# e2e_lay_out COUNT ORDER NEW: a run of "update 2" laid out afresh:
# system/msx.bin of e2e_make_database COUNT ORDER, update/update.dat of
# e2e_make_update NEW; no backup, no sort copy, no menu.log. The two files as
# laid out stay in $fixtures/msx.bin and $fixtures/update.dat. Each database
# and update file is written once and copied from then on.
# shellcheck disable=SC2154 # fixtures: set by e2e_init
e2e_lay_out() {
  local database=$fixtures/msx-$1-$2.bin source=$fixtures/update-$3.dat
  [ -f "$database" ] || e2e_make_database "$database" "$1" "$2"
  [ -f "$source" ] || e2e_make_update "$source" "$3"
  cp "$database" "$fixtures/msx.bin"
  cp "$source" "$fixtures/update.dat"
  cp "$database" "$E2E_DIR/system/msx.bin"
  cp "$source" "$E2E_DIR/update/update.dat"
  rm -f "$E2E_DIR/system/msx.bak" "$E2E_DIR/system/msx.srt" "$E2E_DIR/system/msx.srn" "$E2E_DIR/menu.log"
  printf 'update 2\r\n' >"$E2E_DIR/system/loader.ini"
}

# e2e_make_merged PATH: the database of the last e2e_lay_out as its merge
# leaves it, before the sort: GAME-00002 (the second record) renamed by the
# update file's first record, the update file's new games after the rest.
e2e_make_merged() {
  {
    head -c 115 "$fixtures/msx.bin"
    head -c 115 "$fixtures/update.dat"
    tail -c +231 "$fixtures/msx.bin"
    tail -c +116 "$fixtures/update.dat"
  } >"$1"
}

# e2e_menu_stand_in [LINE...]: loader.exe, a stand-in for the menu that notes
# its start in menu.log, runs the shell LINEs, and asks to exit.
# shellcheck disable=SC2120 # the LINEs are for some callers only
e2e_menu_stand_in() {
  {
    printf '#!/bin/sh\necho menu >>menu.log\n'
    [ "$#" = 0 ] || printf '%s\n' "$@"
    printf '%s\n' "printf 'exit\\r\\n' >system/loader.ini"
  } >"$E2E_DIR/loader.exe"
  chmod +x "$E2E_DIR/loader.exe"
}

# e2e_expect_no_game_lost ORIGINAL: every whole record of the ORIGINAL database
# is whole in system/msx.bin or system/msx.bak, and msx.bin ends on a whole
# record. Prints a short account.
e2e_expect_no_game_lost() {
  python3 - "$1" "$E2E_DIR/system/msx.bin" "$E2E_DIR/system/msx.bak" <<'EOF' || e2e_fail "a game was lost"
import os, sys
size = 115
def records(path):
    if not os.path.exists(path):
        return [], 0
    data = open(path, "rb").read()
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)], len(data)
original, _ = records(sys.argv[1])
database, length = records(sys.argv[2])
backup, _ = records(sys.argv[3])
if length % size:
    sys.exit("msx.bin is %d bytes, not whole records" % length)
kept = set(database) | set(backup)
lost = [r[:16] for r in original if r not in kept]
if lost:
    sys.exit("%d games lost, the first %r" % (len(lost), lost[0]))
titles = [r[64:112] for r in database]
order = "in title order" if titles == sorted(titles) else "not in title order"
print("msx.bin %d records %s, msx.bak %d records, all %d games kept" % (len(database), order, len(backup), len(original)))
EOF
}

# e2e_expect_same_records EXPECTED: system/msx.bin holds the records of the file
# EXPECTED, whole, each once, in any order: a sort stopped between two
# exchanges, not inside one.
e2e_expect_same_records() {
  python3 - "$1" "$E2E_DIR/system/msx.bin" <<'EOF' || e2e_fail "msx.bin is no reordering of the merged database"
import sys
def records(path):
    data = open(path, "rb").read()
    return sorted(data[i:i + 115] for i in range(0, len(data), 115))
sys.exit(0 if records(sys.argv[1]) == records(sys.argv[2]) else 1)
EOF
}
