#!/bin/bash
# The demo's msx.bat on its own, with a stand-in for openMSX on PATH: the ROM
# named in system/game.key reaches openMSX byte for byte, odd bytes and all;
# a failing openMSX's last error line is shown, without its control codes, on
# a cleared screen, until a key; each reason it cannot start a game is said
# the same way; and a signal while openMSX runs leaves no log behind.
E2E_SPEED=1  # nothing here waits on the clock
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

bin=$E2E_WORK/bin
tools=$E2E_WORK/tools
mkdir -p "$bin" "$tools" "$E2E_DIR/roms"
# Only the tools msx.bat needs, and no openMSX among them.
for tool in stty dd mktemp grep tail tr sed rm cat; do
  ln -s "$(command -v "$tool")" "$tools/$tool" || e2e_fail "no $tool"
done
# The stand-in writes its arguments, one a line, and says or does what
# $E2E_WORK/openmsx.sh tells it.
cat >"$bin/openmsx" <<EOF
#!/bin/sh
for argument in "\$@"; do printf '%s\n' "\$argument"; done >"$E2E_WORK/arguments"
. "$E2E_WORK/openmsx.sh"
EOF
chmod +x "$bin/openmsx"

odd=$(printf 'roms/odd \001\\ name\n.rom')
printf 'rom' >"$E2E_DIR/$odd"
chosen() { printf '%s\nKnightmare\n%s\n' 0123456789abcdef0123456789abcdef01234567 "$1" >"$E2E_DIR/system/game.key"; }

# run_bat PATH: msx.bat in the pane, with that PATH.
run_bat() { e2e_start env PATH="$1" ./msx.bat; }

# A message alone on a cleared screen, a key press, and the end.
expect_message() {
  e2e_wait_text "Press any key."
  # From the first row on, wrapped at the pane's edge, nothing else.
  local shown
  shown=$(e2e_screen | tr -d '\n')
  [ "$shown" = "$1" ] || e2e_fail "message: expected '$1', got '$shown'"
  e2e_ended && e2e_fail "msx.bat ended before a key"
  e2e_press_until x e2e_ended
  e2e_expect_exit 0
}

# openMSX starts the ROM named, byte for byte, and ends well: no message.
chosen 'roms/odd \0001\0134 name\0012.rom'
printf 'echo "info: started"; exit 0\n' >"$E2E_WORK/openmsx.sh"
run_bat "$bin:$tools"
e2e_expect_exit 0
printf -- '-cart\n%s\n' "$odd" | cmp -s - "$E2E_WORK/arguments" ||
  e2e_fail "openMSX got: $(od -c "$E2E_WORK/arguments")"
[ -z "$(e2e_screen | grep -v '^Pane is dead' | tr -d ' \n')" ] || e2e_fail "msx.bat wrote something: $(e2e_screen)"

# openMSX fails: its last error line, control codes taken out.
cat >"$E2E_WORK/openmsx.sh" <<'EOF'
echo "warning: no sound"
echo "error: Could not open sequencer" >&2
printf 'Fatal error: \033[31mbad\007 ROM\n'
echo "Bye."
exit 1
EOF
run_bat "$bin:$tools"
expect_message "openMSX could not start Knightmare: Fatal error: [31mbad ROM. Press any key."

# The reasons it cannot start a game.
run_bat "$tools"
expect_message "Would start Knightmare: openMSX is not installed (apt-get install openmsx cbios). Press any key."
chosen roms/gone.rom
run_bat "$bin:$tools"
expect_message "Would start Knightmare: there is no ROM file for it in roms/. Press any key."
chosen ''
run_bat "$bin:$tools"
expect_message "Would start Knightmare: there is no ROM file for it in roms/. Press any key."
# A game.key written by hand, with control codes in the title.
printf 'key\nKnight\033[2Jmare\007\n\n' >"$E2E_DIR/system/game.key"
run_bat "$bin:$tools"
expect_message "Would start Knight[2Jmare: there is no ROM file for it in roms/. Press any key."

# C1 controls as UTF-8 writes them go too, from the title and from openMSX's
# line, also where taking one out joins the bytes around it into another;
# other characters stay. The bytes msx.bat writes, without a terminal.
printf 'rom' >"$E2E_DIR/roms/k.rom"
printf 'key\nKnight\302\2332J\302\302\001\233\233mare \303\251\nroms/k.rom\n' >"$E2E_DIR/system/game.key"
cat >"$E2E_WORK/openmsx.sh" <<'EOF'
printf 'error: \302\23331mbad\302\220 ROM\n'
exit 1
EOF
(cd "$E2E_DIR" && env PATH="$bin:$tools" ./msx.bat </dev/null >"$E2E_WORK/said" 2>&1) ||
  e2e_fail "msx.bat without a terminal ended with $?"
printf 'openMSX could not start Knight2Jmare \303\251: error: 31mbad ROM. Press any key.\n' |
  cmp -s - "$E2E_WORK/said" || e2e_fail "msx.bat wrote: $(od -c "$E2E_WORK/said")"

# Ctrl-C, or a kill of msx.bat, while openMSX runs: msx.bat ends once openMSX
# has, and takes its log with it. The stand-in notes where its output goes
# and msx.bat's process, then waits for a line from the terminal.
cat >"$E2E_WORK/openmsx.sh" <<EOF
output=\$($(command -v readlink) /proc/\$\$/fd/1)
echo "\$output" >"$E2E_WORK/log.tmp"
echo \$PPID >"$E2E_WORK/bat.pid"
$(command -v mv) "$E2E_WORK/log.tmp" "$E2E_WORK/log_path"
read -r line
exit 1
EOF
for stop in ctrl-c kill; do
  rm -f "$E2E_WORK/log_path"
  run_bat "$bin:$tools"
  e2e_wait_until test -f "$E2E_WORK/log_path"
  log=$(cat "$E2E_WORK/log_path")
  [ -f "$log" ] || e2e_fail "$stop: openMSX's output goes to '$log', not to a file"
  case $stop in
    ctrl-c) e2e_keys C-c ;;
    kill)
      kill -TERM "$(cat "$E2E_WORK/bat.pid")"
      e2e_keys Enter  # openMSX then ends of its own accord
      ;;
  esac
  e2e_expect_exit 0
  [ ! -e "$log" ] || e2e_fail "$stop: openMSX's log $log is left behind"
  e2e_gone "openMSX could not start" || e2e_fail "$stop: $(e2e_screen)"
done

rm "$E2E_DIR/system/game.key"
run_bat "$bin:$tools"
expect_message "No game to start: system/game.key is missing or empty. Press any key."
e2e_pass
