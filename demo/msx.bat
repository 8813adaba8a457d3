#!/bin/sh
# msx.bat: started by the launcher after the menu has chosen a game. Plays the
# game in openMSX when openMSX is installed and the game's ROM is there;
# otherwise says in one line which game it would start and why it cannot, and
# waits for a key. When openMSX fails, its last error line is shown the same
# way. It always ends with status 0, and the launcher then goes back to the
# menu.
#
# The menu leaves the chosen game in system/game.key: the key (for the demo
# data the SHA1 of the ROM) on the first line, the title on the second, and
# the ROM file on the third, control bytes and "\" written as printf %b
# escapes. A .zip is handed to openMSX as it is: openMSX reads it.

chosen=system/game.key

# Text from a file as the terminal may be given it: C0 controls and DEL
# taken out, then C1 controls as UTF-8 writes them (\302\200 to \302\237),
# again until none is left, since taking one out can join the bytes around it
# into another.
c1_control=$(printf '\302[\200-\237]')
printable() {
  printf '%s' "$1" | tr -d '\000-\037\177' | LC_ALL=C sed -e :again -e "s/$c1_control//g" -e 't again'
}

key=
title=
rom_line=
if [ -r "$chosen" ]; then
  { IFS= read -r key; IFS= read -r title; IFS= read -r rom_line; } <"$chosen"
fi
[ -n "$title" ] || title=$key
# The menu writes both as glyphs; a file written by hand could hold control
# codes, which must not act on the terminal when the game is named.
title=$(printable "$title")
rom=
if [ -n "$rom_line" ]; then
  # The dot keeps a line end that ends the name from being cut off.
  rom=$(printf '%b.' "$rom_line")
  rom=${rom%.}
fi

# One key press from the terminal, after the keys typed ahead are thrown
# away; the rest of a key's escape sequence goes too, so that it does not
# reach the menu as keys of its own. Returns at once without a terminal.
await_key() {
  [ -t 0 ] || return 0
  saved=$(stty -g) || return 0
  trap 'stty "$saved"; exit 0' INT TERM HUP
  stty -icanon -echo min 0 time 0
  dd bs=64 count=1 >/dev/null 2>&1
  stty min 1 time 0
  dd bs=1 count=1 >/dev/null 2>&1
  stty min 0 time 1
  dd bs=64 count=1 >/dev/null 2>&1
  stty "$saved"
  trap - INT TERM HUP
}

# A message of its own on a clear screen, not under whatever was there.
say_and_wait() {
  if [ -t 1 ]; then printf '\033[H\033[2J'; fi
  printf '%s\n' "$1 Press any key."
  await_key
  exit 0
}

cannot() {
  say_and_wait "Would start $title: $1."
}

[ -n "$key" ] || say_and_wait "No game to start: $chosen is missing or empty."
command -v openmsx >/dev/null 2>&1 ||
  cannot "openMSX is not installed (apt-get install openmsx cbios)"
{ [ -n "$rom" ] && [ -f "$rom" ]; } || cannot "there is no ROM file for it in roms/"

# openMSX talks on both outputs; what it says goes to a log, of which the
# last error line is shown when it fails. A signal that ends msx.bat while
# openMSX runs (Ctrl-C, a kill) takes effect when openMSX has ended, and the
# log goes with it.
log=
forget_log() { case $log in '' | /dev/null) ;; *) rm -f "$log" ;; esac; }
trap 'forget_log; exit 0' INT TERM HUP
log=$(mktemp) || log=/dev/null
if openmsx -cart "$rom" >"$log" 2>&1; then
  forget_log
  exit 0
fi
reason=$(grep -i 'error\|exception' "$log" | tail -n 1)
[ -n "$reason" ] || reason=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1)
[ -n "$reason" ] || reason="it ended with a failure"
forget_log
# Its text may hold any byte: control codes go before it reaches the terminal.
reason=$(printable "$reason")
say_and_wait "openMSX could not start $title: $reason."
