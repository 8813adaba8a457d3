#!/bin/bash
# The demo's msx.bat on its own, with a stand-in for openMSX on PATH: the ROM
# named in system/game.key reaches openMSX byte for byte, odd bytes and all;
# a failing openMSX's last error line is shown, without its control codes, on
# a cleared screen, until a key; and each reason it cannot start a game is
# said the same way.
E2E_SPEED=1  # nothing here waits on the clock
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

bin=$E2E_WORK/bin
tools=$E2E_WORK/tools
mkdir -p "$bin" "$tools" "$E2E_DIR/roms"
# Only the tools msx.bat needs, and no openMSX among them.
for tool in stty dd mktemp grep tail tr rm cat; do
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
rm "$E2E_DIR/system/game.key"
run_bat "$bin:$tools"
expect_message "No game to start: system/game.key is missing or empty. Press any key."
e2e_pass
