# shellcheck shell=sh
# Part of msx.bat: the chosen game as system/game.key gives it, and the
# checks that it can be started at all.
#
# The menu leaves the chosen game in system/game.key, seven lines: the key,
# the title, the ROM file (relative, under roms/), the member inside it when
# it is a zip (empty for a plain file), the game's three settings
# characters, the member's index in the zip (empty for a plain file) and the
# SHA1 the menu matched the ROM by; the ROM file and the member with control
# bytes and "\" written as printf %b escapes. A file of three lines means no
# member and openMSX's default machine; one of five, no check of the bytes.
#
# Lines of a word and a blank may follow (any other line is let be):
# "media cartridge|disk|tape", "machine NAME" and "extension NAME" (the
# machine the menu chose from what starts here, and the disk interface to add
# to it), and "disk PATH<tab>MEMBER" for each further disk of a set, escaped
# as the ROM file and the member are.

# Text from a file as the terminal may be given it: C0 controls and DEL
# taken out, then C1 controls as UTF-8 writes them (\302\200 to \302\237),
# again until none is left, since taking one out can join the bytes around it
# into another.
c1_control=$(printf '\302[\200-\237]')
printable() {
  printf '%s' "$1" | tr -d '\000-\037\177' | LC_ALL=C sed -e :again -e "s/$c1_control//g" -e 't again'
}

# unescape TEXT: TEXT with its printf %b escapes read back, in $unescaped.
# The dot keeps a line end that ends the name from being cut off.
unescape() {
  unescaped=
  [ -n "$1" ] || return 0
  unescaped=$(printf '%b.' "$1")
  unescaped=${unescaped%.}
}

# The lines of game.key: $key, $title, $rom, $member, $settings, $index,
# $sha1, $media, $chosen_machine and $chosen_extension (both still escaped),
# $more_disks (their lines, one a disk) and $resume.
read_game_key() {
  key=
  title=
  rom_line=
  member_line=
  settings=
  media=cartridge
  chosen_machine=
  chosen_extension=
  more_disks=
  newline='
'
  index=
  sha1=
  if [ -r "$chosen" ]; then
    {
      IFS= read -r key
      IFS= read -r title
      IFS= read -r rom_line
      IFS= read -r member_line
      IFS= read -r settings
      IFS= read -r index
      IFS= read -r sha1
      while IFS= read -r line; do
        case $line in
          "media "*) media=${line#media } ;;
          "machine "*) chosen_machine=${line#machine } ;;
          "extension "*) chosen_extension=${line#extension } ;;
          "disk "*) more_disks=$more_disks${line#disk }$newline ;;
        esac
      done
    } <"$chosen"
  fi
  # Taken only as the menu writes them: digits, and 40 lower-case hex digits.
  case $index in *[!0-9]*) index= ;; esac
  case $sha1 in *[!0-9a-f]*) sha1= ;; esac
  [ "${#sha1}" -eq 40 ] || sha1=
  [ -n "$title" ] || title=$key
  # A line "continue" after the five: the game goes on from its saved state.
  resume=
  if [ -r "$chosen" ] && tail -n +6 "$chosen" | grep -qx continue; then resume=1; fi
  # The menu writes both as glyphs; a file written by hand could hold control
  # codes, which must not act on the terminal when the game is named.
  title=$(printable "$title")
  unescape "$rom_line"
  rom=$unescaped
  unescape "$member_line"
  member=$unescaped
}

# Whatever game.key says, openMSX is handed no argument it could read as an
# option, and no file outside roms/: the ROM file must be relative, under
# roms/, and hold no ".." part. A member is only looked up inside its zip and
# openMSX is handed a copy named by msx.bat, so any name a zip holds will do.
outside() {
  case /$1/ in */../*) return 0 ;; esac
  case $1 in /* | -*) return 0 ;; esac
  return 1
}

# Says why the game cannot start, and ends, when it cannot: no game, a
# medium of no known kind, a ROM file outside roms/ or not there, no openMSX.
check_game() {
  [ -n "$key" ] || say_and_wait "No game to start: $chosen is missing or empty"
  case $media in cartridge | disk | tape) ;; *) cannot "$chosen names a medium of no known kind" ;; esac
  if [ -n "$rom" ]; then
    case $rom in roms/?*) ;; *) cannot "the ROM file that $chosen names is not under roms/" ;; esac
    if outside "$rom"; then cannot "the ROM file that $chosen names is not under roms/"; fi
  fi
  command -v openmsx >/dev/null 2>&1 ||
    cannot "openMSX is not installed (apt-get install openmsx cbios)"
  { [ -n "$rom" ] && [ -f "$rom" ]; } || cannot "there is no ROM file for it in roms/"
}
