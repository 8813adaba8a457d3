# Helpers of the fault end-to-end scripts (hostile input, signals, killed
# runs, launcher robustness), on top of lib.sh. Source after lib.sh.

# f_start_lingering COMMAND...: e2e_start, but the pane stays alive after the
# command (tmux shows a dead pane without a cursor), so the terminal's modes
# can be read once the command has ended. The tty settings are taken before
# and after it ($F_ENDED.before, .after); its status lands in $F_ENDED. The
# pane lingers until f_release, which the next f_start_lingering and f_done
# call: killing it would leave faketime's semaphore behind, and a later
# faketime of the same process id would fail on it.
F_ENDED=
f_start_lingering() {
  f_release
  F_ENDED=$E2E_WORK/ended
  rm -f "$F_ENDED" "$F_ENDED.before" "$F_ENDED.after" "$F_ENDED.release"
  e2e_start bash -c 'F=$1; shift; stty -g >"$F.before"; "$@"; s=$?; stty -g >"$F.after"; printf "[ended %s]\\n" $s; echo $s >"$F.tmp" && mv "$F.tmp" "$F"; until [ -e "$F.release" ]; do sleep 0.05; done' \
    wrapper "$F_ENDED" "$@"
}

# f_release: lets a lingering pane end, and waits until it has.
f_release() {
  [ -n "$F_ENDED" ] || return 0
  touch "$F_ENDED.release"
  local start=$SECONDS
  while [ ! -f "$E2E_WORK/exit" ] && tmux -L "$E2E_SOCKET" has-session 2>/dev/null &&
    [ "$(tmux -L "$E2E_SOCKET" display -p -t e2e '#{pane_dead}' 2>/dev/null)" = 0 ]; do
    [ $((SECONDS - start)) -lt "$E2E_TIMEOUT" ] || break
    sleep 0.05
  done
  F_ENDED=
}

# f_done: e2e_pass after releasing the last lingering pane.
f_done() {
  f_release
  e2e_pass
}

# f_has_ended: the command of f_start_lingering has ended.
f_has_ended() { [ -f "$F_ENDED" ]; }

# f_wait_ended [SECONDS]: waits for the command of f_start_lingering to end;
# prints its status.
f_wait_ended() {
  local limit=${1:-$E2E_TIMEOUT} start=$SECONDS
  until [ -f "$F_ENDED" ]; do
    [ $((SECONDS - start)) -lt "$limit" ] || e2e_fail "the program did not end within ${limit}s"
    sleep 0.05
  done
  cat "$F_ENDED"
}

# f_expect_colours_restored: what is written after the command comes out in
# the terminal's own colours, not in those the command used last.
f_expect_colours_restored() {
  local row
  row=$(e2e_screen | grep -n '^\[ended ' | tail -n 1 | cut -d: -f1)
  [ -n "$row" ] || e2e_fail "no line written after the command"
  [ "$(e2e_colour "$row" 2)" = 7/0 ] || e2e_fail "colours not given back: $(e2e_colour "$row" 2) after the command"
}

# f_expect_tty_restored: the tty settings after the command are those before.
f_expect_tty_restored() {
  cmp -s "$F_ENDED.before" "$F_ENDED.after" ||
    e2e_fail "tty settings not given back: $(cat "$F_ENDED.after"), were $(cat "$F_ENDED.before")"
}

# f_wait_until COMMAND...: polls COMMAND until it succeeds.
f_wait_until() {
  local start=$SECONDS
  until "$@"; do
    [ $((SECONDS - start)) -lt "$E2E_TIMEOUT" ] || e2e_fail "not reached: $*"
    sleep 0.02
  done
}

# The stages of an update run that last a while, told by the screen.
f_backup_running() { e2e_row 7 | grep -q '^Making backup of MSX.BIN file\.\.\.  *[0-9]* %$'; }
f_merge_running() { e2e_row 9 | grep -q '^Scanning record [0-9]* of [0-9]*$' && ! e2e_shows 'Games added'; }
f_sort_running() { e2e_row 12 | grep -q '^Shorting database: [0-9]* %$'; }

# The pane's title and bell, and its modes, as tmux sees them.
f_title() { tmux -L "$E2E_SOCKET" display -p -t e2e 'title=#{pane_title} bell=#{window_bell_flag}'; }
f_modes() {
  tmux -L "$E2E_SOCKET" display -p -t e2e \
    'alternate=#{alternate_on} cursor=#{cursor_flag} insert=#{insert_flag} keypad=#{keypad_flag} keypad_cursor=#{keypad_cursor_flag} mouse=#{mouse_any_flag} origin=#{origin_flag} wrap=#{wrap_flag}'
}

# f_fresh_modes: the modes of a fresh pane, for comparison (in $F_FRESH_MODES).
F_FRESH_MODES=
f_fresh_modes() {
  f_start_lingering true
  f_wait_ended >/dev/null
  F_FRESH_MODES=$(f_modes)
}

# f_expect_modes_restored: the pane's modes are those of a fresh pane.
f_expect_modes_restored() {
  [ "$(f_modes)" = "$F_FRESH_MODES" ] || e2e_fail "terminal modes not given back: $(f_modes), fresh: $F_FRESH_MODES"
}

# f_make_database PATH COUNT ORDER: COUNT game records, keys GAME-00001...,
# titles in ascending or descending ORDER.
f_make_database() {
  python3 - "$@" <<'EOF'
import sys
path, count, order = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "wb") as out:
    for i in range(1, count + 1):
        rank = i if order == "ascending" else count + 1 - i
        key = ("GAME-%05d" % i).ljust(64).encode()
        title = ("Title %05d" % rank).ljust(48).encode()
        out.write(key + title + b"111")
EOF
}

# f_make_update PATH NEW: an update file renaming GAME-00002, then NEW games
# that no database of f_make_database holds (titles carrying the format mark).
f_make_update() {
  python3 - "$@" <<'EOF'
import sys
path, new = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as out:
    out.write("GAME-00002".ljust(64).encode() + "Renamed game".ljust(48).encode() + b"111")
    for i in range(1, new + 1):
        out.write(("NEW-%05d" % i).ljust(64).encode() + ("KONAMI New %05d" % i).ljust(48).encode() + b"210")
EOF
}

# f_expect_no_game_lost ORIGINAL: every whole record of the ORIGINAL database
# is whole in system/msx.bin or system/msx.bak, and msx.bin ends on a whole
# record. Prints a short account.
f_expect_no_game_lost() {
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

# f_expect_same_records EXPECTED: system/msx.bin holds the records of the file
# EXPECTED, whole, each once, in any order: a sort stopped between two
# exchanges, not inside one.
f_expect_same_records() {
  python3 - "$1" "$E2E_DIR/system/msx.bin" <<'EOF' || e2e_fail "msx.bin is no reordering of the merged database"
import sys
def records(path):
    data = open(path, "rb").read()
    return sorted(data[i:i + 115] for i in range(0, len(data), 115))
sys.exit(0 if records(sys.argv[1]) == records(sys.argv[2]) else 1)
EOF
}
