#!/bin/bash
# One run at a time in a front-end directory: while a launcher's update.exe
# waits at a change prompt, a second launcher and a second update.exe (in a
# terminal of its own) each end with the failure report "Path/File access
# error" and exit code 0; neither touches a file. The first run then
# goes on unharmed to a sorted database with every game.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

second=bramble-e2e-second-$$
trap 'tmux -L "$second" kill-server 2>/dev/null || true; e2e_cleanup' EXIT

e2e_menu_stand_in
e2e_lay_out 300 descending 1

# Every file of the directory with its checksum and size.
files_now() { (cd "$E2E_DIR" && find . -type f ! -name '*.out' -printf '%p %s\n' | sort && find . -type f ! -name '*.out' -exec md5sum {} + | sort); }

e2e_start_lingering ./launcher
e2e_wait_text 'Continue with update (Y/N)?'
e2e_keys y
e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
before=$(files_now)

# A second launcher, without a keyboard: the report, and no key to wait for.
status=0
(cd "$E2E_DIR" && exec timeout "$E2E_TIMEOUT" ./launcher </dev/null >launcher.out 2>launcher.err.out) || status=$?
[ "$status" = 0 ] || e2e_fail "the second launcher's exit status $status"
[ ! -s "$E2E_DIR/launcher.err.out" ] || e2e_fail "the second launcher wrote: $(cat "$E2E_DIR/launcher.err.out")"
if ! grep -q '^Path/File access error in module LAUNCHER at address ' "$E2E_DIR/launcher.out" ||
  ! grep -q '^Hit any key to return to system$' "$E2E_DIR/launcher.out"; then
  e2e_fail "the second launcher said: $(cat "$E2E_DIR/launcher.out")"
fi
[ "$(files_now)" = "$before" ] || e2e_fail "the second launcher touched a file"
e2e_log "second launcher: $(grep -m1 . "$E2E_DIR/launcher.out")"

# A second update.exe, in a terminal of its own: a second tmux server, whose
# pane the helpers read and type into under E2E_SOCKET=$second.
tmux -u -L "$second" -f "$E2E_WORK/tmux.conf" new-session -d -s e2e -x 80 -y 25 \
  "cd '$E2E_DIR' && ./update.exe; echo \$? >'$E2E_WORK/two.exit'" || e2e_fail "tmux for the second update.exe"
# shellcheck disable=SC2317 # called through e2e_press_until
second_ended() { [ -f "$E2E_WORK/two.exit" ]; }
E2E_SOCKET=$second e2e_wait_text 'Path/File access error in module UPDATE   at address '
E2E_SOCKET=$second e2e_shows 'Hit any key to return to system' ||
  E2E_SOCKET=$second e2e_fail "the second update.exe's report is not whole"
E2E_SOCKET=$second e2e_press_until x second_ended
[ "$(cat "$E2E_WORK/two.exit")" = 0 ] || e2e_fail "the second update.exe's exit status $(cat "$E2E_WORK/two.exit")"
[ "$(files_now)" = "$before" ] || e2e_fail "the second update.exe touched a file"
e2e_log "second update.exe: the report \"Path/File access error\", no file touched"

# The first run goes on.
e2e_expect_row 12 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? ▄'
e2e_keys a
e2e_wait_text 'Update complete.' 60
e2e_press_until x e2e_has_ended
[ "$(cat "$E2E_ENDED")" = 0 ] || e2e_fail "the first launcher's exit status $(cat "$E2E_ENDED")"
e2e_expect_file "$ini" 'loader\r\n'
[ "$(cat "$E2E_DIR/menu.log")" = menu ] || e2e_fail "the first launcher did not go on to the menu"
account=$(e2e_expect_no_game_lost "$fixtures/msx.bin") || exit 1
case $account in *"301 records in title order"*) ;; *) e2e_fail "the first run's database: $account" ;; esac
e2e_log "the first run: $account"

e2e_done
