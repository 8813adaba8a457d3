#!/bin/bash
# One run at a time where flock is not supported (a shim, preloaded into
# update.exe, makes every flock fail with ENOLCK, as on NFS without a lock
# daemon): the first update.exe holds system/update.lck with its process id,
# the host name, the boot's id and its start time; a second update.exe,
# started while the first waits at its change prompt, ends with "Path/File
# access error" and touches no file; the first then ends with every game, and
# its lock file goes. A run killed at the prompt leaves its lock file behind,
# and the next run takes it over. So does a run after a reboot, when the lock
# file's process id belongs to a living process of the new boot.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

shim=$(realpath "$1/tests/libflock_unsupported.so" 2>/dev/null)
[ -f "$shim" ] || e2e_fail "the flock shim is not built (tests/libflock_unsupported.so)"
second=bramble-e2e-second-$$
trap 'tmux -L "$second" kill-server 2>/dev/null || true; e2e_cleanup' EXIT
lock=system/update.lck

# update.exe with the shim preloaded after whatever stands there (faketime's).
# shellcheck disable=SC2016 # expanded by the shell in the pane
update=(bash -c 'LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}$0" exec ./update.exe' "$shim")

# Every file of the directory with its checksum and size.
files_now() { (cd "$E2E_DIR" && find . -type f ! -name '*.out' -printf '%p %s\n' | sort && find . -type f ! -name '*.out' -exec md5sum {} + | sort); }

# A process's start time: the 20th field after its command name, which is in
# parentheses and may hold blanks and parentheses of its own.
start_time() {
  local stat fields
  stat=$(cat "/proc/$1/stat")
  read -ra fields <<<"${stat##*) }"
  printf '%s' "${fields[19]}"
}

# The run that waits at "Continue with update (Y/N)?" changes every game and
# ends with its lock file gone and every game kept; $1 says what it shows.
update_to_the_end() {
  local account
  e2e_keys y
  e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
  e2e_keys a
  e2e_wait_text 'Update complete.' 60
  e2e_press_until x e2e_ended
  e2e_expect_exit 0
  e2e_expect_absent "$lock"
  account=$(e2e_expect_no_game_lost "$fixtures/msx.bin") || exit 1
  case $account in *"301 records in title order"*) ;; *) e2e_fail "$1: $account" ;; esac
  e2e_log "$1: $account"
}

# 1. A second run while the first waits at its prompt.
e2e_lay_out 300 descending 1
e2e_start "${update[@]}"
e2e_wait_text 'Continue with update (Y/N)?'
e2e_keys y
e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
pid=$(e2e_program_pid)
printf -v holder '%s\n%s\n%s\n%s' "$pid" "$(hostname)" "$(cat /proc/sys/kernel/random/boot_id)" "$(start_time "$pid")"
[ "$(cat "$E2E_DIR/$lock" 2>/dev/null)" = "$holder" ] ||
  e2e_fail "the lock file should hold the first run's id, host, boot and start time: $(cat "$E2E_DIR/$lock" 2>&1)"
before=$(files_now)

tmux -u -L "$second" -f "$E2E_WORK/tmux.conf" new-session -d -s e2e -x 80 -y 25 \
  "cd '$E2E_DIR' && LD_PRELOAD='$shim' ./update.exe; echo \$? >'$E2E_WORK/two.exit'" ||
  e2e_fail "tmux for the second update.exe"
# shellcheck disable=SC2317 # called through e2e_press_until
second_ended() { [ -f "$E2E_WORK/two.exit" ]; }
E2E_SOCKET=$second e2e_wait_text 'Path/File access error in module UPDATE   at address '
E2E_SOCKET=$second e2e_press_until x second_ended
[ "$(cat "$E2E_WORK/two.exit")" = 0 ] || e2e_fail "the second update.exe's exit status $(cat "$E2E_WORK/two.exit")"
[ "$(files_now)" = "$before" ] || e2e_fail "the second update.exe touched a file"
e2e_log "second update.exe: \"Path/File access error\", no file touched"

e2e_keys a
e2e_wait_text 'Update complete.' 60
e2e_press_until x e2e_ended
e2e_expect_exit 0
e2e_expect_absent "$lock"
e2e_expect_file "$ini" 'loader\r\n'
account=$(e2e_expect_no_game_lost "$fixtures/msx.bin") || exit 1
case $account in *"301 records in title order"*) ;; *) e2e_fail "the first run's database: $account" ;; esac
e2e_log "the first run: $account, its lock file gone"

# 2. A run killed at its prompt: the next one takes the stale lock over.
e2e_lay_out 300 descending 1
e2e_start "${update[@]}"
e2e_wait_text 'Continue with update (Y/N)?'
pid=$(e2e_program_pid)
if [ -z "$pid" ] || [ ! -e "$E2E_DIR/$lock" ]; then e2e_fail "no lock file while the run waits"; fi
kill -KILL "$pid"
e2e_wait_until e2e_ended
[ -e "$E2E_DIR/$lock" ] || e2e_fail "the killed run's lock file is gone"
e2e_start "${update[@]}"
e2e_wait_text 'Continue with update (Y/N)?'
update_to_the_end "a killed run's lock file taken over"

# 3. A lock file left by a run of an earlier boot, naming process 1 with the
#    start time it has in this boot: only the boot's id tells that its run is
#    gone, and the run takes it over.
e2e_lay_out 300 descending 1
printf '1\n%s\n00000000-0000-0000-0000-000000000000\n%s\n' "$(hostname)" "$(start_time 1)" >"$E2E_DIR/$lock"
e2e_start "${update[@]}"
e2e_wait_text 'Continue with update (Y/N)?'
pid=$(e2e_program_pid)
[ "$(head -n 1 "$E2E_DIR/$lock" 2>/dev/null)" = "$pid" ] ||
  e2e_fail "the lock file should hold the new run's id: $(cat "$E2E_DIR/$lock" 2>&1)"
update_to_the_end "an earlier boot's lock file taken over"

e2e_pass
