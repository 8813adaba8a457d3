#!/bin/sh
# msx.bat: started by the launcher after the menu has chosen a game. Plays the
# game in openMSX when it can; otherwise says in one line which game it would
# start and why it cannot, and waits for a key. It always ends with status 0,
# and the launcher then goes back to the menu.
#
# The menu leaves the chosen game in system/game.key: the key (for the demo
# data the SHA1 of the ROM) on the first line, the title on the second. The
# ROM is roms/<key>.rom, or any roms/*.rom whose SHA1 is the key.

chosen=system/game.key
key=
title=
if [ -r "$chosen" ]; then
  { IFS= read -r key; IFS= read -r title; } <"$chosen"
fi
[ -n "$title" ] || title=$key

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

say_and_wait() {
  printf '%s\n' "$1 Press any key."
  await_key
  exit 0
}

cannot() {
  say_and_wait "Would start $title: $1."
}

[ -n "$key" ] || say_and_wait "No game to start: $chosen is missing or empty."
command -v openmsx >/dev/null 2>&1 || cannot "openMSX is not installed"
[ -n "${DISPLAY}${WAYLAND_DISPLAY}" ] || cannot "there is no display"

rom=
if [ -f "roms/$key.rom" ]; then
  rom=roms/$key.rom
else
  wanted=$(printf '%s' "$key" | tr 'A-F' 'a-f')
  for file in roms/*.rom roms/*.ROM; do
    [ -f "$file" ] || continue
    sum=$(sha1sum <"$file" 2>/dev/null | cut -c1-40)
    if [ "$sum" = "$wanted" ]; then
      rom=$file
      break
    fi
  done
fi
[ -n "$rom" ] || cannot "there is no ROM file for it in roms/"

openmsx -cart "$rom"
exit 0
