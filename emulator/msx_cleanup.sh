# shellcheck shell=sh
# Part of msx.bat: what it undoes however the game ends, the signals it
# catches meanwhile, and what an earlier run left behind.

# What is undone however the game ends, Ctrl-C and a kill included: the
# terminal given back with the keys typed meanwhile thrown away, so that none
# reaches the menu; the copy of a zip member removed; openMSX's log kept in
# system/openmsx.log. What openMSX says about the last game is kept there for
# the user to read whole: written to a new file of its own and renamed into
# place when openMSX has ended, so nothing is written through whatever stood
# there. Every signal msx.bat can catch is passed on to openMSX while it runs,
# and msx.bat ends once openMSX has ended; it is the user's own way out, and
# nothing is said.
log=system/openmsx.log
partial=
copy_dir=
tty_saved=
emulator=
defaults=
keep_log() {
  [ -n "$partial" ] || return 0
  mv -f -T "$partial" "$log" 2>/dev/null || rm -f "$partial"
  partial=
}
forget_copy() {
  [ -n "$copy_dir" ] || return 0
  rm -rf -- "$copy_dir"
  copy_dir=
}
# While openMSX runs, what is typed here is not echoed; Ctrl-C still works.
hold_terminal() {
  if [ -t 0 ]; then
    tty_saved=$(stty -g 2>/dev/null) || tty_saved=
    [ -z "$tty_saved" ] || stty -echo -icanon min 1 time 0
  fi
}
give_back_terminal() {
  [ -n "$tty_saved" ] || return 0
  throw_away_keys
  stty "$tty_saved"
  tty_saved=
}
# Waits until openMSX has ended, however often a signal ends the wait (each
# one passed on by its trap).
# shellcheck disable=SC2317 # reached from the traps
wait_for_emulator() {
  while kill -0 "$emulator" 2>/dev/null; do wait "$emulator"; done
  emulator=
}
# end_by SIGNAL: openMSX gets SIGNAL too, and msx.bat ends once it has ended
# and everything is undone. A further signal meanwhile is passed on as well.
# shellcheck disable=SC2317 # reached from the traps
end_by() {
  for caught in $caught_signals; do
    # shellcheck disable=SC2064
    trap "[ -z \"\$emulator\" ] || kill -$caught \"\$emulator\" 2>/dev/null" "$caught"
  done
  if [ -n "$emulator" ]; then
    passed_on=$1
    # Without env's --default-signal openMSX ignores these (see
    # start_emulator).
    if [ -z "$defaults" ]; then
      case $passed_on in INT | QUIT) passed_on=TERM ;; esac
    fi
    kill -"$passed_on" "$emulator" 2>/dev/null
    wait_for_emulator
  fi
  give_back_terminal
  forget_copy
  forget_session
  keep_log
  clear_screen
  exit 0
}
catch_signals() {
  for caught in $caught_signals; do
    # shellcheck disable=SC2064
    trap "end_by $caught" "$caught"
  done
}

# What a run killed outright left behind goes first.
remove_stale() {
  for stale in system/zip-member.* system/media.* "$log".?* system/session.*.tcl system/states/*.new.*; do
    if [ -e "$stale" ] || [ -L "$stale" ]; then rm -rf -- "$stale"; fi
  done
}
