#!/bin/bash
# The demo's msx.bat on its own, with a stand-in for openMSX on PATH: the ROM
# named in system/game.key reaches openMSX byte for byte, odd bytes and all;
# how openMSX ended (a signal, or the line that names its failure) is shown,
# without control codes, on a cleared screen, until a key; each reason it
# cannot start a game is said the same way; openMSX's log of the last game
# is kept in system/openmsx.log; a signal while openMSX runs says nothing;
# its parts come from beside its own file, and one missing is said.
E2E_SPEED=1  # nothing here waits on the clock
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

bin=$E2E_WORK/bin
tools=$E2E_WORK/tools
mkdir -p "$bin" "$tools" "$E2E_DIR/roms"
# Only the tools msx.bat needs, and no openMSX among them.
for tool in stty dd mktemp mkdir cp grep head tail tr sed rm mv cat wc env uname readlink; do
  ln -s "$(command -v "$tool")" "$tools/$tool" || e2e_fail "no $tool"
done
# The stand-in writes its arguments, one a line, and says or does what
# $E2E_WORK/openmsx.sh tells it (with sleep, which msx.bat does not need).
cat >"$bin/openmsx" <<EOF
#!/bin/sh
for argument in "\$@"; do printf '%s\n' "\$argument"; done >"$E2E_WORK/arguments"
sleep() { $(command -v sleep) "\$@"; }
. "$E2E_WORK/openmsx.sh"
EOF
chmod +x "$bin/openmsx"

odd=$(printf 'roms/odd \001\\ name\n.rom')
printf 'rom' >"$E2E_DIR/$odd"
# chosen ROM: a game.key of three lines, as an older menu writes it;
# chosen5 ROM MEMBER SETTINGS: one of five.
chosen() { printf '%s\nKnightmare\n%s\n' 0123456789abcdef0123456789abcdef01234567 "$1" >"$E2E_DIR/system/game.key"; }
chosen5() {
  printf '%s\nKnightmare\n%s\n%s\n%s\n' 0123456789abcdef0123456789abcdef01234567 "$1" "$2" "$3" \
    >"$E2E_DIR/system/game.key"
}

# openMSX's folders: its own (no machine in it until the machine cases lay
# some out) and the user's under HOME.
system_data=$E2E_WORK/openmsx-system
home=$E2E_WORK/home
mkdir -p "$system_data" "$home"

# run_bat PATH: msx.bat in the pane, with that PATH.
# end_game HOW: a game in the stand-in openMSX, which waits for a line, ends:
# of its own accord (end), by Ctrl-C (ctrl-c), or with msx.bat sent SIGTERM
# first (kill); msx.bat then ends with status 0.
end_game() {
  case $1 in
    end) e2e_keys Enter ;;
    ctrl-c) e2e_keys C-c ;;
    kill)
      kill -TERM "$(cat "$E2E_WORK/bat.pid")"
      e2e_keys Enter  # openMSX then ends of its own accord
      ;;
  esac
  e2e_expect_exit 0
}
# Without a display unless BAT_DISPLAY names one.
run_bat() {
  e2e_start env -u OPENMSX_USER_DATA -u DISPLAY -u WAYLAND_DISPLAY ${BAT_DISPLAY:+DISPLAY="$BAT_DISPLAY"} \
    PATH="$1" HOME="$home" OPENMSX_SYSTEM_DATA="$system_data" ./msx.bat
}

# joined_screen: the pane's text, the rows a message wraps over joined as
# tmux wrapped them (a blank at the pane's edge kept).
joined_screen() { e2e_screen -J | sed 's/ *$//' | tr -d '\n'; }
# shown_whole TEXT: TEXT stands on the pane, the wrapped rows joined.
# shellcheck disable=SC2317 # called through e2e_wait_until
shown_whole() { joined_screen | grep -qF -- "$1"; }

# A message alone on a cleared screen, a key press, and the end.
expect_message() {
  e2e_wait_until shown_whole "Press any key."
  # From the first row on, wrapped at the pane's edge, nothing else.
  local shown
  shown=$(joined_screen)
  [ "$shown" = "$1" ] || e2e_fail "message: expected '$1', got '$shown'"
  e2e_ended && e2e_fail "msx.bat ended before a key"
  e2e_press_until x e2e_ended
  e2e_expect_exit 0
}

# The arguments openMSX got, without the script msx.bat adds last to keep
# the game's state (-script system/session.XXXXXX.tcl).
game_arguments() { sed -e '/^-script$/{N;/\nsystem\/session\.[A-Za-z0-9]*\.tcl$/d;}' "$E2E_WORK/arguments"; }

# openMSX starts the ROM named, byte for byte, and ends well: no message.
chosen 'roms/odd \0001\0134 name\0012.rom'
printf 'echo "info: started"; exit 0\n' >"$E2E_WORK/openmsx.sh"
run_bat "$bin:$tools"
e2e_expect_exit 0
printf -- '-cart\n%s\n' "$odd" | cmp -s - <(game_arguments) ||
  e2e_fail "openMSX got: $(od -c "$E2E_WORK/arguments")"
tail -n 2 "$E2E_WORK/arguments" | head -n 1 | grep -qx -- -script ||
  e2e_fail "msx.bat gave openMSX no script to keep the game's state"
[ -z "$(e2e_screen | grep -v '^Pane is dead' | tr -d ' \n')" ] || e2e_fail "msx.bat wrote something: $(e2e_screen)"

# The machine the settings name (the kind, then the region): the first of
# the kind's machines that openMSX has a configuration of, in its own folder
# (an .xml, or a folder with hardwareconfig.xml) or the user's; where none
# is, the kind's first, for openMSX to name the system ROM it lacks.
# Meanwhile the screen says what is played on which machine and how to come
# back, and is cleared when openMSX ends. The stand-in waits for "go".
mkdir -p "$system_data/machines" "$home/.openMSX/share/machines/Philips_NMS_8245"
for machine in C-BIOS_MSX1 C-BIOS_MSX1_JP Gradiente_Expert_GPC-1 C-BIOS_MSX2_BR C-BIOS_MSX2+ \
  Panasonic_FS-A1ST ColecoVision Spectravideo_SVI-328; do
  : >"$system_data/machines/$machine.xml"
done
: >"$home/.openMSX/share/machines/Philips_NMS_8245/hardwareconfig.xml"
printf 'rom' >"$E2E_DIR/roms/k.rom"
cat >"$E2E_WORK/openmsx.sh" <<EOF
until [ -e "$E2E_WORK/go" ]; do sleep 0.05; done
exit 0
EOF
default_machine="openMSX's default machine"
machines=(
  # settings  machine (empty: openMSX's default)
  110 C-BIOS_MSX1
  100 C-BIOS_MSX1
  120 C-BIOS_MSX1_JP
  130 Gradiente_Expert_GPC-1
  210 Philips_NMS_8245
  220 C-BIOS_MSX2_JP
  230 C-BIOS_MSX2_BR
  310 C-BIOS_MSX2+
  320 C-BIOS_MSX2+_JP
  400 Panasonic_FS-A1ST
  C00 ColecoVision
  S00 Spectravideo_SVI-328
  000 ''
  x10 ''
  three-lines ''
)
for ((i = 0; i < ${#machines[@]}; i += 2)); do
  settings=${machines[i]} machine=${machines[i + 1]}
  if [ "$settings" = three-lines ]; then chosen roms/k.rom; else chosen5 roms/k.rom '' "$settings"; fi
  rm -f "$E2E_WORK/go"
  # The first with a display, where openMSX has a window; the others without.
  display=
  [ "$i" -ne 0 ] || display=:0
  BAT_DISPLAY=$display run_bat "$bin:$tools"
  e2e_wait_text "To come back to the menu"
  shown_machine=${machine:-$default_machine}
  e2e_expect_row 1 "Playing Knightmare on $shown_machine."
  if [ -n "$display" ]; then
    e2e_expect_row 3 "To come back to the menu, close openMSX's window, or press Ctrl-C here."
  else
    e2e_expect_row 3 "To come back to the menu, press Ctrl-C here."
  fi
  touch "$E2E_WORK/go"
  e2e_expect_exit 0
  { [ -z "$machine" ] || printf -- '-machine\n%s\n' "$machine"; printf -- '-cart\nroms/k.rom\n'; } |
    cmp -s - <(game_arguments) || e2e_fail "$settings: openMSX got: $(tr '\n' ' ' <"$E2E_WORK/arguments")"
  [ -z "$(e2e_screen | grep -v '^Pane is dead' | tr -d ' \n')" ] || e2e_fail "$settings: left on the screen: $(e2e_screen)"
done

# Every machine row of the settings table the front-end directory holds
# (machines.tsv beside msx.bat), through msx.bat: with none of the row's
# machines installed, openMSX is handed the first; with only the last one
# installed, that one. A row for any region ("2*") is tried with a region no
# row names ("9").
table_system=$E2E_WORK/table-system
table_home=$E2E_WORK/table-home
mkdir -p "$table_home"
printf 'exit 0\n' >"$E2E_WORK/openmsx.sh"
tab=$(printf '\t')
rows=0
while IFS=$tab read -r type row_settings _ row_machines; do
  [ "$type" = machine ] || continue
  rows=$((rows + 1))
  settings=${row_settings%'*'}
  [ "$settings" = "$row_settings" ] || settings=${settings}9
  read -r -a candidates <<<"$row_machines"
  for installed in '' "${candidates[-1]}"; do
    rm -rf "$table_system"
    mkdir -p "$table_system/machines"
    [ -z "$installed" ] || : >"$table_system/machines/$installed.xml"
    expected=${installed:-${candidates[0]}}
    chosen5 roms/k.rom '' "${settings}0"
    e2e_start env -u OPENMSX_USER_DATA PATH="$bin:$tools" HOME="$table_home" OPENMSX_SYSTEM_DATA="$table_system" ./msx.bat
    e2e_expect_exit 0
    printf -- '-machine\n%s\n-cart\nroms/k.rom\n' "$expected" | cmp -s - <(game_arguments) ||
      e2e_fail "row $row_settings (${settings}0, ${installed:-none} installed): openMSX got: $(tr '\n' ' ' <"$E2E_WORK/arguments")"
  done
done <"$E2E_DIR/machines.tsv"
[ "$rows" -ge 18 ] || e2e_fail "machines.tsv: $rows machine rows"

# The mapper the menu keeps for the game's SHA1 goes right after the ROM;
# openMSX's own choice ("-"), no mapper found ("?"), another SHA1's mapper
# and a name that is no plain mapper name add nothing.
sha1=0123456789abcdef0123456789abcdef01234567
for kept in "ASCII16:-romtype ASCII16" "KonamiSCC:-romtype KonamiSCC" "-:" "?:" "-x:" 'a b:' 'x;y:' "other:"; do
  mapper=${kept%%:*} expected=${kept#*:}
  if [ "$mapper" = other ]; then
    printf '%s\tASCII8\ttried\n' "${sha1%?}8" >"$E2E_DIR/system/mappers.txt"
  else
    printf 'ffffffffffffffffffffffffffffffffffffffff\tASCII8\ttried\n%s\t%s\tchosen\n' "$sha1" "$mapper" \
      >"$E2E_DIR/system/mappers.txt"
  fi
  chosen5 roms/k.rom '' 000
  e2e_start env PATH="$bin:$tools" HOME="$table_home" ./msx.bat
  e2e_expect_exit 0
  printf -- '-cart\nroms/k.rom\n%s\n' "$expected" | tr ' ' '\n' | sed '/^$/d' | cmp -s - <(game_arguments) ||
    e2e_fail "kept mapper $mapper: openMSX got: $(tr '\n' ' ' <"$E2E_WORK/arguments")"
done
rm -f "$E2E_DIR/system/mappers.txt"

# Keys typed while openMSX runs are not echoed, and are thrown away when it
# ends: none is left for the menu. The stand-in notes when the terminal holds
# them all (FIONREAD), so that none arrives after it, and waits for "go".
# The interpreter itself, not a wrapper that needs a PATH.
python=$(python3 -c 'import sys; print(sys.executable)') || e2e_fail "no python3"
cat >"$E2E_WORK/openmsx.sh" <<EOF
$python -c '
import fcntl, struct, sys, termios, time
while struct.unpack("i", fcntl.ioctl(0, termios.FIONREAD, b"    "))[0] < int(sys.argv[1]):
    time.sleep(0.02)
' 5
: >"$E2E_WORK/typed"
until [ -e "$E2E_WORK/go" ]; do sleep 0.05; done
exit 0
EOF
chosen5 roms/k.rom '' 120
# shellcheck disable=SC2016 # expanded by the shell in the pane
e2e_start env PATH="$bin:$tools" HOME="$home" OPENMSX_SYSTEM_DATA="$system_data" \
  "$(command -v sh)" -c './msx.bat; stty -icanon min 0 time 5; dd bs=64 count=1 >"$1" 2>/dev/null' sh "$E2E_WORK/left"
e2e_wait_text "To come back to the menu"
rm -f "$E2E_WORK/go" "$E2E_WORK/typed"
e2e_keys 1 x Down  # five bytes: 1, x and ESC [ B
e2e_wait_until test -e "$E2E_WORK/typed"
e2e_expect_row 1 "Playing Knightmare on C-BIOS_MSX1_JP."
[ -z "$(e2e_screen | sed -n '2p;4,$p' | tr -d ' \n')" ] || e2e_fail "keys were echoed: $(e2e_screen)"
touch "$E2E_WORK/go"
e2e_expect_exit 0
[ ! -s "$E2E_WORK/left" ] || e2e_fail "keys reached what came after msx.bat: $(od -c "$E2E_WORK/left")"

# A member of a zip that holds several ROMs: openMSX gets a copy of exactly
# that member, in a folder of its own in system/, which goes when openMSX
# ends, however it ends. The stand-in keeps what it was handed, notes
# msx.bat's process and waits for a line from the terminal.
command -v zip >/dev/null 2>&1 || e2e_fail "zip is not installed"
mkdir -p "$E2E_WORK/twins/sub" "$E2E_DIR/roms/zips"
printf 'alpha bytes' >"$E2E_WORK/twins/Twin Alpha.rom"
printf 'bravo bytes' >"$E2E_WORK/twins/sub/Twin [Bravo].rom"
(cd "$E2E_WORK/twins" && zip -q "$E2E_DIR/roms/zips/twins.zip" "Twin Alpha.rom" "sub/Twin [Bravo].rom") ||
  e2e_fail "zip failed"
cat >"$E2E_WORK/openmsx.sh" <<EOF
prev=
for argument in "\$@"; do
  [ "\$prev" != -cart ] || cart=\$argument
  prev=\$argument
done
echo \$PPID >"$E2E_WORK/bat.pid"
$(command -v cp) "\$cart" "$E2E_WORK/handed"
echo "info: waiting for a line"
read -r line
exit 0
EOF
# play_copy HOW COPY BYTES CHOSEN ARGUMENTS...: with the game.key that
# CHOSEN ARGUMENTS writes (chosen5 or chosen7), openMSX is handed the copy
# COPY in a folder of its own under system/ (what a run killed outright left
# there gone at the start), and the copy holds BYTES; once the game has ended
# HOW (as end_game takes it), nothing of the copy is left.
play_copy() {
  local stop=$1 copy=$2 bytes=$3 cart left
  shift 3
  rm -f "$E2E_WORK/handed" "$E2E_WORK/arguments"
  "$@"
  mkdir -p "$E2E_DIR/system/zip-member.left"
  run_bat "$bin:$tools"
  e2e_wait_until test -f "$E2E_WORK/handed"
  e2e_expect_absent system/zip-member.left
  cart=$(game_arguments | tail -n 1)
  case $cart in
    "system/zip-member."*"/$copy") ;;
    *) e2e_fail "$stop, $*: openMSX was handed '$cart'" ;;
  esac
  [ "$(cat "$E2E_WORK/handed")" = "$bytes" ] || e2e_fail "$stop, $*: openMSX got $(cat "$E2E_WORK/handed")"
  end_game "$stop"
  [ ! -e "$E2E_DIR/$cart" ] || e2e_fail "$stop, $*: the copy $cart is left behind"
  left=$(find "$E2E_DIR/system" -name 'zip-member.*')
  [ -z "$left" ] || e2e_fail "$stop, $*: left behind: $left"
}
for stop in end ctrl-c kill; do
  play_copy "$stop" Twin__Bravo_.rom "bravo bytes" chosen5 roms/zips/twins.zip 'sub/Twin [Bravo].rom' 000
done
# A member the zip does not hold: said, and openMSX not started.
rm -f "$E2E_WORK/arguments"
chosen5 roms/zips/twins.zip 'Twin Charlie.rom' 000
run_bat "$bin:$tools"
expect_message "Would start Knightmare: its member could not be copied out of the zip (Twin Charlie.rom: the archive holds no member of that name). Press any key."
[ ! -e "$E2E_WORK/arguments" ] || e2e_fail "openMSX was started without the member"
[ -z "$(find "$E2E_DIR/system" -name 'zip-member.*')" ] || e2e_fail "a copy folder is left behind"

# chosen7 ROM MEMBER SETTINGS INDEX SHA1: a game.key of seven lines, as the
# menu writes it.
chosen7() {
  printf '%s\nKnightmare\n%s\n%s\n%s\n%s\n%s\n' 0123456789abcdef0123456789abcdef01234567 "$1" "$2" "$3" "$4" \
    "$5" >"$E2E_DIR/system/game.key"
}
sha1_of() { printf '%s' "$1" | sha1sum | cut -c1-40; }
# Two members of one name are two games: each plays its own bytes, found by
# its index. A member name of 304 bytes is played from a copy whose name is
# cut, its ending kept.
long=$(printf 'L%.0s' $(seq 300)).rom
python3 - "$E2E_DIR/roms/zips/same.zip" "$long" <<'PY' || e2e_fail "python3 could not write the zip"
import sys, warnings, zipfile
warnings.simplefilter("ignore")
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    archive.writestr("GAME.ROM", "bytes of the first game")
    archive.writestr("GAME.ROM", "bytes of the second game")
    archive.writestr(sys.argv[2], "bytes of the long name")
PY
played=(
  # member  index  its bytes                  the copy's name
  GAME.ROM  0      "bytes of the first game"  GAME.ROM
  GAME.ROM  1      "bytes of the second game" GAME.ROM
  "$long"   2      "bytes of the long name"   "$(printf 'L%.0s' $(seq 96)).rom"
)
for ((i = 0; i < ${#played[@]}; i += 4)); do
  play_copy end "${played[i + 3]}" "${played[i + 2]}" \
    chosen7 roms/zips/same.zip "${played[i]}" 000 "${played[i + 1]}" "$(sha1_of "${played[i + 2]}")"
done
# A ROM that is not what the menu saw (another member at that index, other
# bytes, a plain file changed): said, openMSX not started, and the menu's
# record of roms/ gone so that it looks at every file again.
printf 'plain bytes of a ROM' >"$E2E_DIR/roms/plain.rom"
changed=(
  # ROM file           member    index  SHA1
  roms/zips/same.zip   GAME.ROM  1      "$(sha1_of "bytes of the first game")"
  roms/zips/same.zip   GAME.ROM  2      "$(sha1_of "bytes of the long name")"
  roms/zips/same.zip   GAME.ROM  7      "$(sha1_of "bytes of the first game")"
  roms/plain.rom       ''        ''     "$(sha1_of "other bytes")"
)
for ((i = 0; i < ${#changed[@]}; i += 4)); do
  rm -f "$E2E_WORK/arguments"
  for cache in roms.bin roms.old load.bin; do printf 'cache' >"$E2E_DIR/system/$cache"; done
  chosen7 "${changed[i]}" "${changed[i + 1]}" 000 "${changed[i + 2]}" "${changed[i + 3]}"
  run_bat "$bin:$tools"
  expect_message "The ROM of Knightmare has changed since the menu looked at roms/; the menu will look at roms/ again. Press any key."
  [ ! -e "$E2E_WORK/arguments" ] || e2e_fail "${changed[i]} ${changed[i + 2]}: openMSX was started"
  for cache in roms.bin roms.old load.bin; do e2e_expect_absent "system/$cache"; done
  [ -z "$(find "$E2E_DIR/system" -name 'zip-member.*')" ] || e2e_fail "a copy folder is left behind"
done
# The plain file as the menu saw it plays where it is.
rm -f "$E2E_WORK/handed"
chosen7 roms/plain.rom '' 000 '' "$(sha1_of "plain bytes of a ROM")"
run_bat "$bin:$tools"
e2e_wait_until test -f "$E2E_WORK/handed"
[ "$(game_arguments | tail -n 1)" = roms/plain.rom ] || e2e_fail "the plain file was not handed as it is"
end_game end

# A ROM file or member that game.key names outside roms/, or as an option:
# refused, and openMSX not started.
mkdir -p "$E2E_DIR/roms/a"
printf 'rom' >"$E2E_DIR/roms/a/b.rom"
refused=(
  # ROM file         member     what is said
  /etc/passwd ''                "the ROM file that system/game.key names is not under roms/"
  -cart ''                      "the ROM file that system/game.key names is not under roms/"
  roms ''                       "the ROM file that system/game.key names is not under roms/"
  roms/../roms/k.rom ''         "the ROM file that system/game.key names is not under roms/"
  roms/a/../b.rom ''            "the ROM file that system/game.key names is not under roms/"
  roms/a/.. ''                  "the ROM file that system/game.key names is not under roms/"
  ./roms/k.rom ''               "the ROM file that system/game.key names is not under roms/"
)
for ((i = 0; i < ${#refused[@]}; i += 3)); do
  rm -f "$E2E_WORK/arguments"
  chosen5 "${refused[i]}" "${refused[i + 1]}" 000
  run_bat "$bin:$tools"
  expect_message "Would start Knightmare: ${refused[i + 2]}. Press any key."
  [ ! -e "$E2E_WORK/arguments" ] || e2e_fail "${refused[i]} ${refused[i + 1]}: openMSX was started"
done

# A member whose name reads as an option, a path up or from the top is only
# looked up in its zip: openMSX gets a copy of it under a name msx.bat chose,
# and nothing is written outside the copy's folder.
python3 - "$E2E_DIR/roms/zips/odd.zip" <<'PY' || e2e_fail "python3 could not write the zip"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for name in ("-cart", "../up.rom", "/top.rom", "..", ".hidden.rom"):
        archive.writestr(name, "bytes of " + name)
PY
odd=(
  # member      the copy openMSX is handed
  -cart         -cart
  ../up.rom     up.rom
  /top.rom      top.rom
  ..            member..
  .hidden.rom   member.hidden.rom
)
for ((i = 0; i < ${#odd[@]}; i += 2)); do
  play_copy end "${odd[i + 1]}" "bytes of ${odd[i]}" chosen5 roms/zips/odd.zip "${odd[i]}" 000
  e2e_expect_absent roms/up.rom
  e2e_expect_absent system/up.rom
done

# How openMSX ended, said on a cleared screen: the first line that names the
# failure, after the lines openMSX prints at every start (no ALSA sequencer,
# warnings, the fall-back to another renderer) and with control codes taken
# out, also where a byte that is no text stands in the log; a signal by its
# name. Each case: what the stand-in does, what msx.bat says.
failures=(
  'echo "ALSA lib seq_hw.c:466:(snd_seq_hw_open) open /dev/snd/seq failed: No such file or directory" >&2
   echo "error: Could not open sequencer: No such file or directory" >&2
   echo "warning: Couldn'"'"'t activate renderer SDLGL-PP: Could not create window"
   echo "Trying to switch to SDL renderer instead..."
   printf "info: loading \000\377\001 data\n"
   printf "Fatal error: \033[31mbad\007 ROM\n"
   echo "Uncaught exception: said after the cause"
   exit 1'
  'openMSX could not play Knightmare: Fatal error: [31mbad ROM.'
  'echo "warning: no sound"; echo "Bye."; exit 3'
  'openMSX could not play Knightmare: Bye.'
  'echo "warning: no sound"; exit 3'
  'openMSX could not play Knightmare: it ended with status 3.'
  'echo "info: running"; sleep 1; kill -SEGV $$'
  'openMSX stopped with a crash (SIGSEGV) while playing Knightmare.'
  'sleep 1; kill -ABRT $$'
  'openMSX stopped with a crash (SIGABRT) while playing Knightmare.'
  'kill -KILL $$'
  'openMSX was stopped by a signal (SIGKILL) while playing Knightmare.'
  'echo "Fatal error: no such machine"; exit 255'
  'openMSX could not play Knightmare: Fatal error: no such machine.'
  # A system ROM missing: where openMSX looks for them is named.
  'echo "Fatal error: Error in \"ColecoVision\" machine: Couldn'"'"'t find ROM file for \"BIOS ROM\" COLECO.ROM (sha1: 0123)."; exit 1'
  'openMSX could not play Knightmare: Fatal error: Error in "ColecoVision" machine: Couldn'"'"'t find ROM file for "BIOS ROM" COLECO.ROM (sha1: 0123); put the machine'"'"'s system ROMs in ~/.openMSX/share/systemroms.'
)
chosen roms/k.rom
for ((i = 0; i < ${#failures[@]}; i += 2)); do
  printf '%s\n' "${failures[i]}" >"$E2E_WORK/openmsx.sh"
  run_bat "$bin:$tools"
  expect_message "${failures[i + 1]} Press any key."
done

# openMSX's log of the last game stands whole in system/openmsx.log, the
# non-text bytes with it; the next game's log takes its place, also where a
# link stood there: the file it points to is left as it was.
printf 'printf "Fatal error: the first \\000\\001game\\n"; exit 1\n' >"$E2E_WORK/openmsx.sh"
run_bat "$bin:$tools"
expect_message "openMSX could not play Knightmare: Fatal error: the first game. Press any key."
printf 'Fatal error: the first \000\001game\n' | cmp -s - "$E2E_DIR/system/openmsx.log" ||
  e2e_fail "openMSX's log: $(od -c "$E2E_DIR/system/openmsx.log")"
printf 'outside\n' >"$E2E_WORK/outside"
ln -sf "$E2E_WORK/outside" "$E2E_DIR/system/openmsx.log"
printf 'echo "info: the second game"; exit 0\n' >"$E2E_WORK/openmsx.sh"
run_bat "$bin:$tools"
e2e_expect_exit 0
e2e_expect_file system/openmsx.log 'info: the second game\n'
[ ! -L "$E2E_DIR/system/openmsx.log" ] || e2e_fail "openMSX's log is still a link"
[ "$(cat "$E2E_WORK/outside")" = outside ] || e2e_fail "the file the link named was written"
left=$(find "$E2E_DIR/system" -name 'openmsx.log?*')
[ -z "$left" ] || e2e_fail "left behind: $left"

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
printf 'openMSX could not play Knight2Jmare \303\251: error: 31mbad ROM. Press any key.\n' |
  cmp -s - "$E2E_WORK/said" || e2e_fail "msx.bat wrote: $(od -c "$E2E_WORK/said")"

# Ctrl-C, or a kill of msx.bat, while openMSX runs: msx.bat ends once openMSX
# has, says nothing (the user's own way out) and keeps its log as
# system/openmsx.log. The stand-in notes where its output goes and msx.bat's
# process, then waits for a line from the terminal.
cat >"$E2E_WORK/openmsx.sh" <<EOF
output=\$($(command -v readlink) /proc/\$\$/fd/1)
echo "\$output" >"$E2E_WORK/log.tmp"
echo \$PPID >"$E2E_WORK/bat.pid"
$(command -v mv) "$E2E_WORK/log.tmp" "$E2E_WORK/log_path"
echo "info: waiting for a line"
read -r line
exit 1
EOF
for stop in ctrl-c kill; do
  rm -f "$E2E_WORK/log_path" "$E2E_DIR/system/openmsx.log"
  run_bat "$bin:$tools"
  e2e_wait_until test -f "$E2E_WORK/log_path"
  log=$(cat "$E2E_WORK/log_path")
  [ -f "$log" ] || e2e_fail "$stop: openMSX's output goes to '$log', not to a file"
  end_game "$stop"
  [ ! -e "$log" ] || e2e_fail "$stop: openMSX's output $log is left behind"
  e2e_expect_file system/openmsx.log 'info: waiting for a line\n'
  e2e_gone "openMSX" || e2e_fail "$stop: $(e2e_screen)"
done

# msx.bat started through a link takes its parts from the folder of the file
# the link names, never from the current directory nor PATH: parts that
# would end it stand there. Each part missing is said, and openMSX is not
# started; so is a folder msx.bat cannot tell (no readlink).
real=$E2E_WORK/real
mkdir -p "$real"
real=$(cd "$real" && pwd -P)
parts=()
for part in "$E2E_DIR"/msx_*.sh; do parts+=("${part##*/}"); done
[ "${#parts[@]}" -ge 2 ] || e2e_fail "msx.bat's parts are not installed: ${parts[*]}"
mv "$E2E_DIR/msx.bat" "${parts[@]/#/$E2E_DIR/}" "$real/"
ln -s "$real/msx.bat" "$E2E_DIR/msx.bat"
for part in "${parts[@]}"; do
  printf 'echo "the wrong %s"; exit 3\n' "$part" | tee "$E2E_DIR/$part" >"$bin/$part"
done
chosen roms/k.rom
printf 'exit 0\n' >"$E2E_WORK/openmsx.sh"
rm -f "$E2E_WORK/arguments"
run_bat "$bin:$tools"
e2e_expect_exit 0
printf -- '-cart\nroms/k.rom\n' | cmp -s - <(game_arguments) ||
  e2e_fail "through a link: openMSX got: $(tr '\n' ' ' <"$E2E_WORK/arguments" 2>&1)"
for part in "${parts[@]}"; do
  mv "$real/$part" "$E2E_WORK/"
  rm -f "$E2E_WORK/arguments"
  run_bat "$bin:$tools"
  expect_message "Cannot start a game: $real/$part, a part of msx.bat, is missing. Press any key."
  [ ! -e "$E2E_WORK/arguments" ] || e2e_fail "without $part: openMSX was started"
  mv "$E2E_WORK/$part" "$real/"
done
no_readlink=$E2E_WORK/no-readlink
cp -a "$tools" "$no_readlink"
rm "$no_readlink/readlink"
run_bat "$bin:$no_readlink"
expect_message "Cannot start a game: msx.bat cannot tell which folder it lies in. Press any key."

rm "$E2E_DIR/system/game.key"
run_bat "$bin:$tools"
expect_message "No game to start: system/game.key is missing or empty. Press any key."
e2e_pass
