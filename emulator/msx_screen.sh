# shellcheck shell=sh
# Part of msx.bat: the Playing screen, and how openMSX ended when it failed.

# What is played on which machine, and how to come back to the menu.
show_playing() {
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
}

# Any other failure: the first line that names it. openMSX prints some lines
# at every start that fail nothing (no ALSA sequencer, warnings, the fall-back
# to another renderer); they are left out. The log may hold any byte: it is
# read as text all the same.
said() {
  [ -n "$partial" ] || return 0
  LC_ALL=C grep -a -v -i -e '^ALSA lib ' -e 'open sequencer' -e '^warning:' -e '^info:' \
    -e '^Trying to switch to .* renderer' -e '^[[:space:]]*$' "$partial" 2>/dev/null
}

# say_how_it_ended STATUS: openMSX ended with STATUS, not 0: the signal that
# stopped it, or the line of its output that names the failure, said until
# a key; its log kept.
say_how_it_ended() {
  status=$1
  # Ended by a signal: the shell gives 128 and its number.
  signal=
  if [ "$status" -gt 128 ]; then signal=$(kill -l "$((status - 128))" 2>/dev/null) || signal=; fi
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
}
