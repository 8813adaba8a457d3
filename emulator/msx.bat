#!/bin/sh
# msx.bat: started by the launcher after the menu has chosen a game. Plays the
# game in openMSX, on the machine its settings name, when openMSX is
# installed and the game's ROM is there; otherwise says in one line which
# game it would start and why it cannot, and waits for a key. When openMSX
# fails, how it ended is said the same way: the signal that stopped it, or
# the first line of its output that names the failure. It always ends with
# status 0, and the launcher then goes back to the menu.
#
# The chosen game is in system/game.key (its lines: msx_game_key.sh). A
# member of a zip is copied out of its zip by its index, and openMSX is
# handed that copy, so that exactly the chosen member plays; the copy, or a
# plain ROM file, must still have the SHA1 the menu saw, else the menu looks
# at roms/ again. A disk image or a tape is handed to openMSX as a copy too
# (msx_media.sh).
#
# This file is the flow; each step is done by a part it sources from the
# folder its own file lies in (symbolic links followed), never from the
# current directory nor PATH:
#   msx_game_key.sh   game.key read, and the checks that the game can start
#   msx_machine.sh    the machine, from the settings table or the menu
#   msx_cleanup.sh    what is undone however the game ends; the signals
#   msx_media.sh      the medium: copies, their check, a set's disks
#   msx_state.sh      the saved state, kept and continued from
#   msx_command.sh    openMSX's command line, and openMSX started
#   msx_screen.sh     the Playing screen, and how openMSX ended

chosen=system/game.key
# The key that puts the next disk of a set in drive A, as openMSX's bind
# names it, and as the player reads it.
swap_key=CTRL+F9
swap_key_name=Ctrl+F9

# Every signal that would end msx.bat and that it can catch: the named ones,
# and on Linux SIGSTKFLT (16, which the shell has no name for) and the
# real-time signals.
caught_signals="HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM XCPU XFSZ VTALRM PROF IO PWR SYS"
if [ "$(uname -s 2>/dev/null)" = Linux ]; then
  number=34
  caught_signals="$caught_signals 16"
  while [ "$number" -le 64 ]; do
    caught_signals="$caught_signals $number"
    number=$((number + 1))
  done
fi

# Keys typed ahead, thrown away: everything the terminal holds now.
throw_away_keys() {
  stty -icanon -echo min 0 time 0
  while [ "$(dd bs=4096 count=1 2>/dev/null | wc -c)" -ne 0 ]; do :; done
}

# One key press from the terminal, after the keys typed ahead are thrown
# away; the rest of a key's escape sequence goes too, so that it does not
# reach the menu as keys of its own. Returns at once without a terminal.
await_key() {
  [ -t 0 ] || return 0
  saved=$(stty -g) || return 0
  # shellcheck disable=SC2086
  trap 'stty "$saved"; exit 0' $caught_signals
  throw_away_keys
  stty min 1 time 0
  dd bs=1 count=1 >/dev/null 2>&1
  stty min 0 time 1
  dd bs=64 count=1 >/dev/null 2>&1
  stty "$saved"
  # shellcheck disable=SC2086
  trap - $caught_signals
}

clear_screen() {
  if [ -t 1 ]; then printf '\033[H\033[2J'; fi
}

# A message of its own on a clear screen, not under whatever was there,
# ended by exactly one period whatever its last words (a title, or a line of
# openMSX's) end with.
say_and_wait() {
  clear_screen
  sentence=$1
  while :; do
    case $sentence in
      *.) sentence=${sentence%.} ;;
      *) break ;;
    esac
  done
  printf '%s\n' "$sentence. Press any key."
  await_key
  exit 0
}

cannot() {
  say_and_wait "Would start $title: $1"
}

# The parts, from the folder of msx.bat's own file. The dot after readlink's
# line end keeps one that ends the name from being cut off; both go.
own_folder=$(readlink -f -- "$0" 2>/dev/null && printf .) || own_folder=
own_folder=${own_folder%?.}
case $own_folder in
  /*) own_folder=${own_folder%/*} ;;
  *) say_and_wait "Cannot start a game: msx.bat cannot tell which folder it lies in" ;;
esac
# need_part NAME: NAME is there to be read beside msx.bat.
need_part() {
  [ -r "$own_folder/$1" ] || say_and_wait "Cannot start a game: $own_folder/$1, a part of msx.bat, is missing"
}
need_part msx_game_key.sh
# shellcheck source=msx_game_key.sh
. "$own_folder/msx_game_key.sh"
need_part msx_machine.sh
# shellcheck source=msx_machine.sh
. "$own_folder/msx_machine.sh"
need_part msx_cleanup.sh
# shellcheck source=msx_cleanup.sh
. "$own_folder/msx_cleanup.sh"
need_part msx_media.sh
# shellcheck source=msx_media.sh
. "$own_folder/msx_media.sh"
need_part msx_state.sh
# shellcheck source=msx_state.sh
. "$own_folder/msx_state.sh"
need_part msx_command.sh
# shellcheck source=msx_command.sh
. "$own_folder/msx_command.sh"
need_part msx_screen.sh
# shellcheck source=msx_screen.sh
. "$own_folder/msx_screen.sh"

# The game game.key names, that it can start, and its machine.
read_game_key
check_game
find_machine
# From here on, whatever ends msx.bat undoes what it made for the game.
catch_signals
remove_stale
# The game's media ready for openMSX, then openMSX started with them.
prepare_media
copy_further_disks
hold_terminal
show_playing
start_emulator
# A signal meanwhile ends msx.bat in its trap, once openMSX has ended; the
# shell keeps the status of a job that has ended until it is waited for.
wait "$emulator"
status=$?
emulator=
give_back_terminal
forget_copy
forget_session
if [ "$status" -eq 0 ]; then
  keep_log
  clear_screen
  exit 0
fi
say_how_it_ended "$status"
