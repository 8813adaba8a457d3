#!/bin/bash
# A game played, closed and continued in the real openMSX, headless: when
# the game ends, msx.bat's hook saves the machine's state and a picture of
# it under system/states, named by the game's SHA1; F5 starts the game from
# that state. openMSX's own Tcl says what it runs: the first session marks a
# byte of RAM before it quits, and the continued one finds it there, on the
# machine of the first. What the menu remembers (played, when, favourites)
# stands after a restart of the launcher and after an update that resets the
# menu's caches. A state openMSX can no longer load is said to be so, and the
# game starts afresh.
E2E_SPEED=1  # the emulator keeps its own time: no faketime while it plays
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/openmsx_lib.sh"
e2e_init "$1"

e2e_need_openmsx

roms=$E2E_DIR/roms
mkdir -p "$roms"
e2e_make_cartridge "$roms/bramble-continue.rom" "BRAMBLE CONTINUE"
sha1=$(sha1sum <"$roms/bramble-continue.rom" | cut -c1-40)
{
  e2e_game 1111111111111111111111111111111111111111 "Antarctic Adventure" 210
  e2e_game "$sha1" "Bramble Continue" 210
  e2e_game 3333333333333333333333333333333333333333 "Zanac" 210
} >"$E2E_DIR/system/msx.bin"
# An update that adds a game (a Konami title: the format check wants one):
# the update utility resets the menu's caches.
e2e_game 2222222222222222222222222222222222222222 "Konami Knightmare" 210 >"$fixtures/update.dat"

# openMSX's home: after 3 seconds its script reports the machine, the
# emulated time and a byte of RAM (C000h) to $E2E_REPORT, sets that byte to
# 66 and quits, which runs msx.bat's hook.
home=$E2E_WORK/home
report=$E2E_WORK/report
mkdir -p "$home/.openMSX/share/scripts"
cat >"$home/.openMSX/share/scripts/bramble_continue.tcl" <<'TCL'
proc bramble_report {} {
  set out [open $::env(E2E_REPORT).tmp w]
  puts $out "machine=[machine_info config_name]"
  puts $out "mark=[debug read memory 0xC000]"
  puts $out "time=[machine_info time]"
  close $out
  file rename -force $::env(E2E_REPORT).tmp $::env(E2E_REPORT)
  debug write memory 0xC000 66
  exit
}
after realtime 3 bramble_report
TCL
value() { sed -n "s/^$1=//p" "$report"; }
start_launcher() {
  e2e_start env HOME="$home" E2E_REPORT="$report" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./launcher
  e2e_wait_text "Esc exit"
}
# play KEY: the highlighted game started with KEY, openMSX's report and the
# menu back.
play() {
  rm -f "$report"
  e2e_keys "$1"
  e2e_wait_within 60 test -s "$report"
  e2e_wait_text "Esc exit" 60
}
details() { e2e_row 2; }

start_launcher
e2e_keys Down
e2e_wait_text "Bramble Continue"
e2e_keys F5
e2e_wait_text "No saved state of Bramble Continue: Enter starts it."
play Enter
[ "$(value machine)" = C-BIOS_MSX2 ] || e2e_fail "first played on $(value machine)"
[ "$(value mark)" != 66 ] || e2e_fail "the fresh machine already held the mark"
first_time=$(value time)
state=system/states/$sha1
[ -s "$E2E_DIR/$state.oms" ] || e2e_fail "no saved state $state.oms"
[ "$(head -c 4 "$E2E_DIR/$state.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || e2e_fail "no PNG $state.png"
e2e_wait_within 10 e2e_shows "played once, last just now, state saved just now"
e2e_expect_file system/game.key "$sha1\\nBramble Continue\\nroms/bramble-continue.rom\\n\\n210\\n\\n$sha1\\n"

# F5: the same game from its state, on the same machine, the mark in RAM.
play F5
e2e_expect_file system/game.key "$sha1\\nBramble Continue\\nroms/bramble-continue.rom\\n\\n210\\n\\n$sha1\\ncontinue\\n"
[ "$(value machine)" = C-BIOS_MSX2 ] || e2e_fail "continued on $(value machine)"
[ "$(value mark)" = 66 ] || e2e_fail "the continued machine lacks the mark: $(value mark)"
# Its emulated time goes on from the first session's.
awk -v then="$first_time" -v now="$(value time)" 'BEGIN { exit !(now > then) }' ||
  e2e_fail "the continued machine's time $(value time) is not past the first's $first_time"
e2e_wait_within 10 e2e_shows "played 2 times, last just now, state saved just now"

# F6 marks it; the launcher ended and started again: F7 and F12 show it.
e2e_keys F6
e2e_wait_text "Bramble Continue is a favourite."
e2e_keys F10
e2e_expect_exit 0
start_launcher
e2e_keys F7
e2e_wait_text "3 games  (recently played)"
e2e_expect_row 3 " ►√ Bramble Continue"
e2e_shows "favourite, played 2 times" || e2e_fail "details after a restart: $(details)"

# An update adds a game and resets the caches (faketime speeds it up);
# what the menu remembers stands.
cp "$fixtures/update.dat" "$E2E_DIR/update/update.dat"
e2e_keys F10
e2e_expect_exit 0
E2E_SPEED=20 start_launcher
e2e_keys F2
e2e_wait_text "Start? (Y/N)"
e2e_keys y
e2e_wait_text "Continue with update (Y/N)?"
e2e_keys y
e2e_wait_text "- Press any key to restart Bramble Loader -" 120
e2e_press_until x e2e_shows "Esc exit"
e2e_wait_text " 4 games"
[ ! -e "$E2E_DIR/system/load.bin" ] || [ "$E2E_DIR/system/load.bin" -nt "$E2E_DIR/update/update.dat" ] ||
  e2e_fail "the update did not reset the caches"
e2e_keys F12
e2e_wait_text "4 games  (favourites)"
e2e_expect_row 3 " ►√ Bramble Continue"
e2e_keys F7
e2e_wait_text "4 games  (recently played)"
e2e_expect_row 3 " ►√ Bramble Continue"
e2e_keys F10
e2e_expect_exit 0

# A state cut short: openMSX cannot load it; the game starts afresh, the
# menu says so when it comes back.
start_launcher
e2e_keys F7
e2e_wait_text "(recently played)"
head -c 1000 "$E2E_DIR/$state.oms" >"$E2E_WORK/cut.oms"
mv "$E2E_WORK/cut.oms" "$E2E_DIR/$state.oms"
play F5
[ "$(value mark)" != 66 ] || e2e_fail "the machine started afresh holds the mark"
[ "$(value machine)" = C-BIOS_MSX2 ] || e2e_fail "afresh on $(value machine)"
e2e_wait_text "openMSX could not load the saved state of Bramble Continue: it started afresh."
grep -q "Cannot load state" "$E2E_DIR/$state.bad" || e2e_fail "no reason in $state.bad"
e2e_keys F10
e2e_expect_exit 0
e2e_pass
