# shellcheck shell=sh
# Part of msx.bat: openMSX's command line, and openMSX started with it.

# start_emulator: openMSX started in the background on the game's machine
# with its medium, its output in a new file of its own ($partial), its
# process in $emulator.
start_emulator() {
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
}
