#!/bin/bash
# Disks and tapes with the real openMSX, headless, through the whole cycle.
# roms/ holds a disk image, a set of three disks, a disk list (.m3u) and a
# tape, none of them in the database. openMSX's user folder (the test's own HOME) has the fixtures'
# disk drive extension and no system ROM of any machine, so the C-BIOS
# machines are all that start: a disk plays on one with the extension, a tape
# has nothing to play on.
#   - The disk plays with (a copy of) its image in drive A, as openMSX's Tcl
#     diska says; the user's image is not changed and the copy is gone after.
#   - The set is one game; the Playing screen names the swap key, and the
#     key's binding puts disk 2 in drive A.
#   - The list is one game too, its disks in the list's order, and none of
#     them a game of its own; what it names that is missing, and a line that
#     leads out of its folder, are among the skipped files (F8).
#   - The tape: the details line and Enter say what is missing, and no
#     openMSX is started for it.
#   - Without the extension, the disk is refused the same way.
E2E_SPEED=1  # openMSX keeps its own time: no faketime here
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/openmsx_lib.sh"
. "$(dirname "$0")/msx_fixtures.sh"
e2e_init "$1"
e2e_need_openmsx

home=$E2E_WORK/home
msx_fixture_drive_extension "$home"
mkdir -p "$home/.openMSX/share/scripts"
report=$E2E_WORK/report
# openMSX loads every script of the user folder: this one says what drive A
# holds, then runs what the swap key is bound to (when a key is bound) and
# says it again, and ends openMSX.
cat >"$home/.openMSX/share/scripts/bramble_media.tcl" <<EOF
proc bramble_drive {} {
  if {[info commands diska] eq ""} { return none }
  return [lindex [diska] 1]
}
proc bramble_say {text} {
  set out [open {$report.tmp} a]
  puts \$out \$text
  close \$out
}
after time 2 {
  bramble_say "first=[bramble_drive]"
  # bind says "keyb F9+CTRL:  COMMAND".
  if {![catch {bind CTRL+F9} swap] && [regexp {:\s+(\S.*)\$} [string trim \$swap] -> command]} {
    eval \$command
    bramble_say "swapped=[bramble_drive]"
  }
  file rename -force {$report.tmp} {$report}
  exit
}
EOF

# The real openMSX through a wrapper that logs how it was started.
mkdir -p "$E2E_WORK/bin"
real_openmsx=$(command -v openmsx)
printf '#!/bin/sh\necho "$*" >>"%s"\nexec "%s" "$@"\n' "$E2E_WORK/starts.log" "$real_openmsx" >"$E2E_WORK/bin/openmsx"
chmod +x "$E2E_WORK/bin/openmsx"
: >"$E2E_WORK/starts.log"
games_started() { grep -cE -- '-diska|-cassetteplayer|-cart' "$E2E_WORK/starts.log"; }

# A disk image with TEXT at its start, so that each has a SHA1 of its own.
disk_image() {
  msx_fixture_disk_image "$1"
  printf '%s' "$2" | dd of="$1" conv=notrunc status=none || e2e_fail "cannot mark $1"
}
roms=$E2E_DIR/roms
mkdir -p "$roms/set"
disk_image "$roms/Single.dsk" "single"
for n in 1 2 3; do disk_image "$roms/set/Quest (Disk $n of 3).dsk" "quest $n"; done
mkdir -p "$roms/list/disks"
disk_image "$roms/list/disks/a.dsk" "tale a"
disk_image "$roms/list/disks/b.dsk" "tale b"
printf '#EXTM3U\r\ndisks/b.dsk\r\n\r\ndisks/missing.dsk\r\n../Single.dsk\r\ndisks/a.dsk\r\n' >"$roms/list/Tale.m3u"
printf 'a tape of no known game' >"$roms/Tape.cas"
single_sha1=$(sha1sum <"$roms/Single.dsk")
e2e_game 1111111111111111111111111111111111111111 "Knightmare" 210 >"$E2E_DIR/system/msx.bin"

start_menu() {
  e2e_start env -u OPENMSX_USER_DATA -u OPENMSX_HOME -u OPENMSX_SYSTEM_DATA HOME="$home" \
    PATH="$E2E_WORK/bin:$PATH" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./launcher
  e2e_wait_text "Esc exit"
}
# find TEXT: the search finds the game and the list is back.
find_game() {
  e2e_keys /
  e2e_wait_text "Find: _"
  e2e_keys -l "$1"
  e2e_wait_within "$E2E_TIMEOUT" e2e_row_has_pointer "$1"
  e2e_keys Escape
  e2e_wait_text "Esc exit"
}
# shellcheck disable=SC2317 # called through e2e_wait_within
e2e_row_has_pointer() { e2e_screen | grep -qE "►\+ $1"; }
# details_show TEXT: the details line says TEXT once openMSX has been asked
# what it starts, in the background: the menu draws it anew when the answer
# comes, with no key pressed.
details_show() { e2e_wait_within 90 e2e_row_is_like 2 "$1"; }
# shellcheck disable=SC2317 # called through e2e_wait_within
e2e_row_is_like() { e2e_row "$1" | grep -qF -- "$2"; }
# play: Enter, openMSX writes the report and ends, the menu is back.
play() {
  rm -f "$report" "$report.tmp"
  e2e_keys Enter
  e2e_wait_within 90 test -s "$report"
  e2e_wait_text "Esc exit" 60
}

start_menu
# One game for the single disk, one for the set, one for the list, one for
# the tape.
e2e_wait_text " 4 of 5 games  2 files skipped: F8"
[ "$(e2e_screen | grep -c '+ Quest')" = 1 ] || e2e_fail "the set is not one game: $(e2e_screen)"
e2e_shows "+ Tale" || e2e_fail "the list is no game: $(e2e_screen)"
e2e_shows "+ a" && e2e_fail "a disk of the list is a game of its own: $(e2e_screen)"
e2e_keys F8
e2e_wait_text "Files of roms/ that give no game"
e2e_shows " roms/list/Tale.m3u: a line that leads out of the list's folder, not followed" ||
  e2e_fail "the line that leads out is not listed: $(e2e_screen)"
e2e_shows " roms/list/disks/missing.dsk: not found, though a disk list names it" ||
  e2e_fail "the missing disk is not listed: $(e2e_screen)"
e2e_keys Escape
e2e_wait_until e2e_gone "Files of roms/ that give no game"

find_game Single
details_show "on C-BIOS_MSX2 with $MSX_DRIVE_EXTENSION"
play
drive=$(sed -n 's/^first=//p' "$report")
case $drive in
  "$E2E_DIR"/system/media.*/Single.dsk) ;;
  *) e2e_fail "drive A held '$drive'" ;;
esac
grep -q '^swapped=' "$report" && e2e_fail "a single disk has a swap key bound"
[ "$(sha1sum <"$roms/Single.dsk")" = "$single_sha1" ] || e2e_fail "the user's disk image was changed"
[ -z "$(find "$E2E_DIR/system" -name 'media.*')" ] || e2e_fail "the copy of the disk is left in system/"
grep -q -- "^-machine C-BIOS_MSX2 -ext $MSX_DRIVE_EXTENSION -diska system/media\." "$E2E_WORK/starts.log" ||
  e2e_fail "openMSX was not started with the extension before the disk: $(cat "$E2E_WORK/starts.log")"

find_game Quest
details_show "3 disks"
rm -f "$report" "$report.tmp"
e2e_keys Enter
e2e_wait_text "Ctrl+F9 in openMSX puts the next of its 3 disks in drive A." 60
e2e_wait_within 90 test -s "$report"
e2e_wait_text "Esc exit" 60
case $(sed -n 's/^first=//p' "$report") in
  "$E2E_DIR"/system/media.*/Quest__Disk_1_of_3_.dsk) ;;
  *) e2e_fail "the set started with '$(sed -n 's/^first=//p' "$report")' in drive A" ;;
esac
case $(sed -n 's/^swapped=//p' "$report") in
  "$E2E_DIR"/system/media.*/2/Quest__Disk_2_of_3_.dsk) ;;
  *) e2e_fail "the swap key put '$(sed -n 's/^swapped=//p' "$report")' in drive A" ;;
esac

find_game Tale
details_show "2 disks"
play
case $(sed -n 's/^first=//p' "$report") in
  "$E2E_DIR"/system/media.*/b.dsk) ;;
  *) e2e_fail "the list started with '$(sed -n 's/^first=//p' "$report")' in drive A" ;;
esac
case $(sed -n 's/^swapped=//p' "$report") in
  "$E2E_DIR"/system/media.*/2/a.dsk) ;;
  *) e2e_fail "the swap key put '$(sed -n 's/^swapped=//p' "$report")' in drive A" ;;
esac

# The tape: no machine with BASIC is installed.
before=$(games_started)
find_game Tape
details_show "needs MSX BASIC and a cassette port"
e2e_keys Enter
e2e_wait_text "Cannot play: needs MSX BASIC and a cassette port: put the system ROMs of a"
# shellcheck disable=SC2088 # the folder as the player reads it
e2e_shows "machine with them in ~/.openMSX/share/systemroms, e.g. " || e2e_fail "the folder for the system ROMs is not named"
sleep 1
[ "$(games_started)" = "$before" ] || e2e_fail "openMSX was started for the tape"
e2e_keys F10
e2e_expect_exit 0

# No drive anywhere: the disk is refused the same way.
rm "$home/.openMSX/share/extensions/$MSX_DRIVE_EXTENSION.xml"
start_menu
find_game Single
details_show "needs a disk drive"
e2e_keys Enter
e2e_wait_text "Cannot play: needs a disk drive: put the system ROMs of a machine with one in"
# shellcheck disable=SC2088 # the folder as the player reads it
e2e_shows "~/.openMSX/share/systemroms, e.g. " || e2e_fail "the folder for the system ROMs is not named"
sleep 1
[ "$(games_started)" = "$before" ] || e2e_fail "openMSX was started for a disk with no drive"
e2e_keys F10
e2e_expect_exit 0
e2e_pass
