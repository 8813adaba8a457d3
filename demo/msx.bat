#!/bin/sh
# msx.bat: started by the launcher after the menu has chosen a game. Plays the
# game in openMSX when openMSX is installed and the game's ROM is there;
# otherwise says in one line which game it would start and why it cannot, and
# waits for a key. When openMSX fails, how it ended is said the same way: the
# signal that stopped it, or the first line of its output that names the
# failure. It always ends with status 0, and the launcher then goes back to
# the menu.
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

# openMSX talks on both outputs; what it says about the last game is kept in
# system/openmsx.log, for the user to read whole. It is written to a new file
# of its own, renamed into place when openMSX has ended, so nothing is written
# through whatever stood there. A signal that ends msx.bat while openMSX runs
# (Ctrl-C, a kill) takes effect when openMSX has ended: the user's own way
# out, so the log is kept and nothing is said.
log=system/openmsx.log
partial=
keep_log() {
  [ -n "$partial" ] || return 0
  mv -f -T "$partial" "$log" 2>/dev/null || rm -f "$partial"
  partial=
}
trap 'keep_log; exit 0' INT TERM HUP
partial=$(mktemp "$log.XXXXXX" 2>/dev/null) || partial=
openmsx -cart "$rom" >"${partial:-/dev/null}" 2>&1
status=$?
if [ "$status" -eq 0 ]; then keep_log; exit 0; fi

# Ended by a signal: the shell gives 128 and its number.
signal=
if [ "$status" -gt 128 ]; then signal=$(kill -l "$((status - 128))" 2>/dev/null) || signal=; fi
# Any other failure: the first line that names it. openMSX prints some lines
# at every start that fail nothing (no ALSA sequencer, warnings, the fall-back
# to another renderer); they are left out. The log may hold any byte: it is
# read as text all the same.
said() {
  [ -n "$partial" ] || return 0
  LC_ALL=C grep -a -v -i -e '^ALSA lib ' -e 'open sequencer' -e '^warning:' -e '^info:' \
    -e '^Trying to switch to .* renderer' -e '^[[:space:]]*$' "$partial" 2>/dev/null
}
reason=$(said | LC_ALL=C grep -a -i -e error -e exception -e fail -e "couldn't" -e 'could not' \
  -e "can't" -e cannot -e 'not found' | head -n 1)
[ -n "$reason" ] || reason=$(said | head -n 1)
[ -n "$reason" ] || reason="it ended with status $status"
# Its text may hold any byte: control codes go before it reaches the terminal.
reason=$(printable "$reason")
keep_log
trap - INT TERM HUP

case $signal in
  '') ;;
  SEGV | BUS | ILL | FPE | ABRT | TRAP | SYS)
    say_and_wait "openMSX stopped with a crash (SIG$signal) while playing $title." ;;
  *) say_and_wait "openMSX was stopped by a signal (SIG$signal) while playing $title." ;;
esac
say_and_wait "openMSX could not play $title: $reason."
