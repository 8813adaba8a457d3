#!/bin/sh
# msx.bat: started by the launcher after the menu has chosen a game. Plays the
# game in openMSX, on the machine its settings name, when openMSX is
# installed and the game's ROM is there; otherwise says in one line which
# game it would start and why it cannot, and waits for a key. When openMSX
# fails, how it ended is said the same way: the signal that stopped it, or
# the first line of its output that names the failure. It always ends with
# status 0, and the launcher then goes back to the menu.
#
# The menu leaves the chosen game in system/game.key, seven lines: the key,
# the title, the ROM file (relative, under roms/), the member inside it when
# it is a zip (empty for a plain file), the game's three settings
# characters, the member's index in the zip (empty for a plain file) and the
# SHA1 the menu matched the ROM by; the ROM file and the member with control
# bytes and "\" written as printf %b escapes. A file of three lines means no
# member and openMSX's default machine; one of five, no check of the bytes.
# A member is copied out of its zip by its index, and openMSX is handed that
# copy, so that exactly the chosen member plays; the copy, or a plain ROM
# file, must still have the SHA1 the menu saw, else the menu looks at roms/
# again.
#
# Lines of a word and a blank may follow (any other line is let be):
# "media cartridge|disk|tape", "machine NAME" and "extension NAME" (the
# machine the menu chose from what starts here, and the disk interface to add
# to it), and "disk PATH<tab>MEMBER" for each further disk of a set, escaped
# as the ROM file and the member are. A disk image or a tape is handed to
# openMSX as a copy in system/, removed when openMSX has ended, so that the
# user's file is never written to; a set's disks are copied all, and
# $swap_key_name puts the next one in drive A.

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

[ -n "$key" ] || say_and_wait "No game to start: $chosen is missing or empty"
case $media in cartridge | disk | tape) ;; *) cannot "$chosen names a medium of no known kind" ;; esac
# Whatever game.key says, openMSX is handed no argument it could read as an
# option, and no file outside roms/: the ROM file must be relative, under
# roms/, and hold no ".." part. A member is only looked up inside its zip and
# openMSX is handed a copy named by msx.bat, so any name a zip holds will do.
outside() {
  case /$1/ in */../*) return 0 ;; esac
  case $1 in /* | -*) return 0 ;; esac
  return 1
}
if [ -n "$rom" ]; then
  case $rom in roms/?*) ;; *) cannot "the ROM file that $chosen names is not under roms/" ;; esac
  if outside "$rom"; then cannot "the ROM file that $chosen names is not under roms/"; fi
fi
command -v openmsx >/dev/null 2>&1 ||
  cannot "openMSX is not installed (apt-get install openmsx cbios)"
{ [ -n "$rom" ] && [ -f "$rom" ]; } || cannot "there is no ROM file for it in roms/"

# The machine the settings name: the first character the kind, the second
# the region. The first of a kind's machines whose configuration openMSX has
# is taken (the free C-BIOS ones first); where none is installed, the first,
# and openMSX says which of its system ROMs is missing.
machine_installed() {
  for folder in "${OPENMSX_USER_DATA:-${HOME:-}/.openMSX/share}" "${OPENMSX_SYSTEM_DATA:-/usr/share/openmsx}"; do
    if [ -f "$folder/machines/$1.xml" ] || [ -f "$folder/machines/$1/hardwareconfig.xml" ]; then return 0; fi
  done
  return 1
}
choose_machine() {
  machine=$1
  for candidate in "$@"; do
    if machine_installed "$candidate"; then
      machine=$candidate
      return 0
    fi
  done
}
kind=${settings%"${settings#?}"}
region=${settings#?}
region=${region%"${region#?}"}
# The row of the settings in machines.tsv, the settings table beside
# msx.bat (in the front-end directory, or in the install's program folder):
# the kind and region, else the kind with * for any region.
case $0 in
  */*) table=${0%/*}/machines.tsv ;;
  *) table=machines.tsv ;;
esac
[ -r "$table" ] || cannot "the settings table $table is missing"
tab=$(printf '\t')
machines=
kind_machines=
while IFS=$tab read -r type row_settings _ row_machines; do
  [ "$type" = machine ] || continue
  if [ "$row_settings" = "$kind$region" ]; then
    machines=$row_machines
    break
  fi
  [ "$row_settings" != "$kind*" ] || kind_machines=$row_machines
done <"$table"
[ -n "$machines" ] || machines=$kind_machines
machine=
extension=
if [ -n "$chosen_machine" ]; then
  # The menu's choice: configuration names of openMSX's folders, never an
  # option nor a path.
  unescape "$chosen_machine"
  machine=$unescaped
  unescape "$chosen_extension"
  extension=$unescaped
  for name in "$machine" "$extension"; do
    case $name in -* | */* | *"$newline"*) cannot "$chosen names a machine openMSX could misread" ;; esac
  done
else
  # The names hold no blank nor pattern character: one word each.
  # shellcheck disable=SC2086
  [ -z "$machines" ] || choose_machine $machines
fi
machine_name=${machine:-"openMSX's default machine"}
[ -z "$extension" ] || machine_name="$machine_name with $extension"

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
    # Without env's --default-signal openMSX ignores these (see below).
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
for caught in $caught_signals; do
  # shellcheck disable=SC2064
  trap "end_by $caught" "$caught"
done

# The game's machine state, kept when openMSX quits: openMSX is handed a Tcl
# script whose "after quit" hook saves the state and a picture of the screen
# (with -raw: a plain screenshot can crash openMSX as it ends) under
# system/states, named by the game's SHA1, each written under a new name
# and renamed into place. To continue, the script loads the saved state at
# the start, the cartridge's folder lent to openMSX's file pool meanwhile
# (the state names the copy of a zip member by a path that is gone); a state
# openMSX cannot load leaves its reason in SHA1.bad and the game starts
# afresh on the machine chosen above. The paths reach the script through
# the environment, never as part of its text.
state_id=$(printf '%s' "$key" | tr 'A-F' 'a-f')
case $state_id in
  *[!0-9a-f]*) state_id= ;;
  ????????????????????????????????????????) ;;
  *) state_id= ;;
esac
session=
forget_session() {
  [ -n "$session" ] || return 0
  rm -f -- "$session"
  session=
}
keep_state() {
  [ -n "$state_id" ] || return 0
  mkdir -p system/states 2>/dev/null || return 0
  session=$(mktemp system/session.XXXXXX.tcl 2>/dev/null) || {
    session=
    return 0
  }
  BRAMBLE_STATE=$PWD/system/states/$state_id
  export BRAMBLE_STATE
  if [ -n "$resume" ] && [ -f "system/states/$state_id.oms" ]; then
    BRAMBLE_CONTINUE=$BRAMBLE_STATE
    BRAMBLE_CONTINUE_FAILED=$BRAMBLE_STATE.bad
    case $cart in */*) BRAMBLE_POOL=$PWD/${cart%/*} ;; *) BRAMBLE_POOL=$PWD ;; esac
    export BRAMBLE_CONTINUE BRAMBLE_CONTINUE_FAILED BRAMBLE_POOL
    rm -f -- "$BRAMBLE_CONTINUE_FAILED"
  fi
  cat >"$session" <<'TCL'
if {[info exists env(BRAMBLE_CONTINUE)]} {
  set bramble_pool $::__filepool
  lappend ::__filepool [list -path $env(BRAMBLE_POOL) -types {rom disk tape}]
  if {[catch {loadstate $env(BRAMBLE_CONTINUE)} bramble_why]} {
    set bramble_out [open $env(BRAMBLE_CONTINUE_FAILED) w]
    puts $bramble_out $bramble_why
    close $bramble_out
  }
  set ::__filepool $bramble_pool
}
after quit {
  savestate $env(BRAMBLE_STATE).new
  screenshot -raw $env(BRAMBLE_STATE).new.png
  file rename -force $env(BRAMBLE_STATE).new.oms $env(BRAMBLE_STATE).oms
  file rename -force $env(BRAMBLE_STATE).new.png $env(BRAMBLE_STATE).png
}
TCL
}

# What a run killed outright left behind goes first.
for stale in system/zip-member.* system/media.* "$log".?* system/session.*.tcl system/states/*.new.*; do
  if [ -e "$stale" ] || [ -L "$stale" ]; then rm -rf -- "$stale"; fi
done

# The ROM is no longer what the menu saw (zipcopy.exe's status 2): the
# menu's record of roms/ goes, so that it looks at every file again.
changed() {
  forget_copy
  rm -f system/roms.bin system/roms.old system/load.bin
  say_and_wait "The ROM of $title has changed since the menu looked at roms/; the menu will look at roms/ again"
}

# A member of a zip, a disk or a tape: a copy, named as the member or the
# file is (other bytes as "_", and cut to 100 bytes with its ending kept,
# well below what a file name may be), in a new folder of its own in
# system/. A plain ROM file is checked where it is.
cart=$rom
zipcopy=
if [ -n "$member" ] || [ "$media" != cartridge ]; then
  copy_folder=media
  [ "$media" != cartridge ] || copy_folder=zip-member
  copy_dir=$(mktemp -d "system/$copy_folder.XXXXXX" 2>/dev/null) ||
    cannot "no copy of it could be made in system/"
fi
find_zipcopy() {
  [ -z "$zipcopy" ] || return 0
  # The front-end directory's own first, then the one beside msx.bat (the
  # install's program folder), then PATH.
  zipcopy=./zipcopy.exe
  [ -x "$zipcopy" ] || zipcopy=$(dirname -- "$0")/zipcopy.exe
  [ -x "$zipcopy" ] || zipcopy=$(command -v zipcopy.exe) ||
    refuse "zipcopy.exe, which copies a zip member out and checks a ROM, is not here"
}
# copy_out FILE MEMBER FOLDER [INDEX SHA1]: the copy of FILE (of its
# MEMBER, when one is named: the member of INDEX, checked against SHA1, when
# both are given) in FOLDER, named as it is (other bytes as "_"), in $copied.
copy_out() {
  [ -d "$3" ] || mkdir -- "$3" || refuse "no copy of it could be made in system/"
  if [ -n "$2" ]; then source_name=$2; else source_name=$1; fi
  name=$(printf '%s' "${source_name##*/}" | LC_ALL=C tr -c 'A-Za-z0-9._-' '_')
  # Never "." or "..", nor a hidden name.
  case $name in '' | .*) name=member$name ;; esac
  if [ "${#name}" -gt 100 ]; then
    ending=
    case $name in *.*) ending=.${name##*.} ;; esac
    [ "${#ending}" -le 10 ] || ending=
    name=$(printf "%.$((100 - ${#ending}))s" "$name")$ending
  fi
  copied=$3/$name
  if [ -n "$2" ]; then
    find_zipcopy
    zip_index=${4-}
    zip_sha1=${5-}
    set -- "$1" "$2" "$copied"
    [ -z "$zip_index" ] || [ -z "$zip_sha1" ] || set -- "$@" "$zip_index" "$zip_sha1"
    why=$("$zipcopy" "$@" 2>&1)
    copied_status=$?
    [ "$copied_status" -ne 2 ] || changed
    if [ "$copied_status" -ne 0 ]; then
      forget_copy
      why=$(printf '%s' "$why" | head -n 1)
      cannot "its member could not be copied out of the zip ($(printable "${why#zipcopy.exe: }"))"
    fi
  elif ! cp -- "$1" "$copied" 2>/dev/null; then
    forget_copy
    cannot "it could not be copied to system/"
  fi
}
# refuse WHY: the copies made so far removed, msx.bat says why it cannot.
refuse() {
  forget_copy
  cannot "$1"
}
if [ -n "$copy_dir" ]; then
  copy_out "$rom" "$member" "$copy_dir" "$index" "$sha1"
  cart=$copied
fi
# A plain file, where it is or as its copy, must still be what the menu saw.
if [ -z "$member" ] && [ -n "$sha1" ]; then
  find_zipcopy
  why=$("$zipcopy" --check "$cart" "$sha1" 2>&1)
  checked=$?
  [ "$checked" -ne 2 ] || changed
  if [ "$checked" -ne 0 ]; then
    forget_copy
    why=$(printf '%s' "$why" | head -n 1)
    cannot "its ROM file could not be read ($(printable "${why#zipcopy.exe: }"))"
  fi
fi
# The further disks of a set, each checked as the first, copied beside it;
# a script of openMSX's Tcl binds the swap key to the next one.
disks=1
if [ "$media" = disk ] && [ -n "$more_disks" ]; then
  tcl_disks="{$cart}"
  tab=$(printf '\t')
  while IFS= read -r disk_line; do
    [ -n "$disk_line" ] || continue
    unescape "${disk_line%%"$tab"*}"
    disk_file=$unescaped
    disk_member=
    case $disk_line in *"$tab"*)
      unescape "${disk_line#*"$tab"}"
      disk_member=$unescaped
      ;;
    esac
    case $disk_file in roms/?*) ;; *) refuse "a disk that $chosen names is not under roms/" ;; esac
    if outside "$disk_file"; then refuse "a disk that $chosen names is not under roms/"; fi
    [ -f "$disk_file" ] || refuse "there is no file in roms/ for its disk $((disks + 1))"
    disks=$((disks + 1))
    copy_out "$disk_file" "$disk_member" "$copy_dir/$disks"
    tcl_disks="$tcl_disks {$copied}"
  done <<DISKS
$more_disks
DISKS
  # The copies' names hold only letters, digits and "._-/": safe in braces.
  cat >"$copy_dir/swap.tcl" <<SCRIPT
set bramble_disks [list $tcl_disks]
set bramble_disk 0
proc bramble_next_disk {} {
  global bramble_disks bramble_disk
  set bramble_disk [expr {(\$bramble_disk + 1) % [llength \$bramble_disks]}]
  diska [lindex \$bramble_disks \$bramble_disk]
  catch {message "Drive A: disk [expr {\$bramble_disk + 1}] of [llength \$bramble_disks]"}
}
bind $swap_key bramble_next_disk
SCRIPT
fi

# While openMSX runs, what is typed here is not echoed; Ctrl-C still works.
if [ -t 0 ]; then
  tty_saved=$(stty -g 2>/dev/null) || tty_saved=
  [ -z "$tty_saved" ] || stty -echo -icanon min 1 time 0
fi
# Without a display openMSX runs with no window to close.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  way_back="close openMSX's window, or press Ctrl-C here"
else
  way_back="press Ctrl-C here"
fi
if [ -t 1 ]; then
  clear_screen
  printf '%s\n\n' "Playing $title on $machine_name."
  [ "$disks" -le 1 ] || printf '%s\n\n' "$swap_key_name in openMSX puts the next of its $disks disks in drive A."
  printf '%s\n' "To come back to the menu, $way_back."
fi
partial=$(mktemp "$log.XXXXXX" 2>/dev/null) || partial=
case $media in
  disk) set -- -diska "$cart" ;;
  tape) set -- -cassetteplayer "$cart" ;;
  *) set -- -cart "$cart" ;;
esac
# The mapper the menu keeps for the ROM (found by its trials or chosen by
# the user), by the key, which for a ROM the database lacks is its SHA1:
# right after a cartridge, and only a plain mapper name.
romtype=
if [ "$media" != disk ] && [ "$media" != tape ] && [ -r system/mappers.txt ]; then
  wanted=$(printf '%s' "$key" | tr 'A-F' 'a-f')
  while IFS=$tab read -r kept_sha1 kept_mapper _; do
    [ "$kept_sha1" != "$wanted" ] || romtype=$kept_mapper
  done <system/mappers.txt
  # openMSX's own choice is "-", no mapper found "?".
  case $romtype in -* | *[!A-Za-z0-9_+-]*) romtype= ;; esac
fi
[ -z "$romtype" ] || set -- "$@" -romtype "$romtype"
[ "$disks" -le 1 ] || set -- "$@" -script "$copy_dir/swap.tcl"
# The extension goes before the media.
[ -z "$extension" ] || set -- -ext "$extension" "$@"
[ -z "$machine" ] || set -- -machine "$machine" "$@"
keep_state
[ -z "$session" ] || set -- "$@" -script "$session"
# In the background, so that a signal is passed on while it runs; a program
# started so would have the keyboard's signals ignored and no terminal on
# its input, and gets both back. It stays in msx.bat's process group, which
# the launcher ends whole when msx.bat has ended.
defaults=
if env --default-signal true 2>/dev/null; then defaults="env --default-signal"; fi
exec 3<&0
$defaults openmsx "$@" <&3 3<&- >"${partial:-/dev/null}" 2>&1 &
emulator=$!
exec 3<&-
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
# shellcheck disable=SC2086
trap - $caught_signals

case $signal in
  '') ;;
  SEGV | BUS | ILL | FPE | ABRT | TRAP | SYS)
    say_and_wait "openMSX stopped with a crash (SIG$signal) while playing $title" ;;
  *) say_and_wait "openMSX was stopped by a signal (SIG$signal) while playing $title" ;;
esac
# A system ROM the machine needs is missing: where openMSX looks for them.
case $(printf '%s' "$reason" | tr '[:upper:]' '[:lower:]') in
  *"rom file"* | *systemrom*)
    reason="${reason%.}; put the machine's system ROMs in ${OPENMSX_USER_DATA:-~/.openMSX/share}/systemroms" ;;
esac
say_and_wait "openMSX could not play $title: $reason"
