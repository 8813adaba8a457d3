#!/bin/bash
# The machines and extensions that start here, found by asking the real
# openMSX: its system folder and a private user folder (the test's own HOME)
# with a disk drive extension of the fixtures and a machine whose system ROM
# is missing. The C-BIOS machines must be found starting with their
# frequencies, the drive extension a disk interface that starts, the machines
# without their ROMs not starting, with the ROM openMSX names. The choice
# then plays: a disk on C-BIOS with the drive extension (the image in drive A,
# as openMSX's Tcl says), a tape with nothing to run it, and a US cartridge
# (the fixtures' ROM whose mapper openMSX guesses wrong) at 60 Hz, read from
# the VDP; under openMSX's guess the same ROM stops at DI; HALT.
E2E_SPEED=1  # openMSX keeps its own time: no faketime here
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/openmsx_lib.sh"
. "$(dirname "$0")/msx_fixtures.sh"
e2e_init "$1"
e2e_need_openmsx
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

tool=$1/machines/installed_machines
[ -x "$tool" ] || e2e_fail "$tool is not built"
home=$E2E_WORK/home
mkdir -p "$home"
msx_fixture_drive_extension "$home"
msx_fixture_missing_machine "$home"
cache=$E2E_WORK/machines.txt
list=$E2E_WORK/list.txt

# The real openMSX through a wrapper that counts its starts.
mkdir -p "$E2E_WORK/bin"
real_openmsx=$(command -v openmsx)
# With the file "hang", it answers nothing: it sleeps, its pid in hung.pids.
printf '#!/bin/sh\necho "$*" >>"%s"\n[ -e "%s" ] && { echo $$ >>"%s"; exec sleep 60; }\nexec "%s" "$@"\n' \
  "$E2E_WORK/starts.log" "$E2E_WORK/hang" "$E2E_WORK/hung.pids" "$real_openmsx" >"$E2E_WORK/bin/openmsx"
chmod +x "$E2E_WORK/bin/openmsx"
: >"$E2E_WORK/starts.log"
starts() { wc -l <"$E2E_WORK/starts.log"; }

# in_home COMMAND...: COMMAND in the private home, with the counting openMSX
# (env becomes COMMAND: in the background, $! is its pid).
in_home() {
  exec env -u OPENMSX_USER_DATA -u OPENMSX_HOME -u OPENMSX_SYSTEM_DATA HOME="$home" PATH="$E2E_WORK/bin:$PATH" "$@"
}
# installed [ARGUMENTS...]: the tool in the private home, with the cache.
installed() { (in_home "$tool" --cache "$cache" "$@"); }

start=$SECONDS
installed >"$list" || e2e_fail "installed_machines failed"
e2e_log "$(wc -l <"$list") configurations asked about in $((SECONDS - start))s"

expect_line() { grep -qxF -- "$1" "$list" || { cat "$list" >&2; e2e_fail "no line '$1'"; }; }

# The C-BIOS machines the system folder has: each starts, with its frequency.
cbios=0
for config in /usr/share/openmsx/machines/C-BIOS_*.xml; do
  name=$(basename "$config" .xml)
  case $name in
    *_JP | *_BR) hz=60Hz ;;
    *) hz=50Hz ;;
  esac
  case $name in
    C-BIOS_MSX1*) generation=MSX1 ;;
    C-BIOS_MSX2+*) generation=MSX2+ ;;
    C-BIOS_MSX2*) generation=MSX2 ;;
  esac
  expect_line "machine $name starts : $generation C-BIOS $hz cassette"
  cbios=$((cbios + 1))
done
[ "$cbios" -ge 3 ] || e2e_fail "only $cbios C-BIOS machines in openMSX's system folder"

# The drive extension of the user folder: a disk interface that starts.
expect_line "extension $MSX_DRIVE_EXTENSION starts :  disk-interface"
# The machine without its system ROM, named as openMSX names it.
expect_line "machine $MSX_MISSING_MACHINE missing $MSX_MISSING_ROM $MSX_MISSING_SHA1 : MSX2 cassette BASIC"
# And the system folder's machines: none of their ROMs are here.
grep -qE '^machine [^ ]+ missing [^ ]+ [0-9a-f]{40} : ' "$list" ||
  e2e_fail "no machine of the system folder is found missing its system ROM"

# Every configuration was asked about, the extensions on a C-BIOS MSX2.
[ "$(starts)" -gt "$(wc -l <"$list")" ] || e2e_fail "openMSX started $(starts) times for $(wc -l <"$list") configurations"
grep -q -- "^-machine C-BIOS_MSX2 -ext $MSX_DRIVE_EXTENSION -testconfig -setting " "$E2E_WORK/starts.log" ||
  e2e_fail "the drive extension was not tried on C-BIOS_MSX2"

# The cache: asked again, the same list without starting openMSX; a new
# configuration in the user folder renews it.
before=$(starts)
installed >"$E2E_WORK/again.txt" || e2e_fail "installed_machines failed from its cache"
cmp -s "$list" "$E2E_WORK/again.txt" || e2e_fail "the cached list differs"
[ "$(starts)" = "$before" ] || e2e_fail "openMSX was asked again with nothing changed"
cp "$home/.openMSX/share/machines/$MSX_MISSING_MACHINE.xml" "$home/.openMSX/share/machines/Bramble_Copy.xml"
installed | grep -q "^machine Bramble_Copy missing $MSX_MISSING_ROM " ||
  e2e_fail "the cache was not renewed for a new configuration"

# The menu's renewal, by the installed program: --write-cache asks afresh,
# prints nothing and writes the cache, which --cache then reads without
# starting openMSX.
fresh=$E2E_WORK/fresh.txt
write_cache() { (in_home "$E2E_DIR/installed_machines" --write-cache "$fresh"); }
[ -x "$E2E_DIR/installed_machines" ] || e2e_fail "installed_machines is not installed beside loader.exe"
before=$(starts)
said=$(write_cache) || e2e_fail "installed_machines --write-cache failed"
[ -z "$said" ] || e2e_fail "--write-cache printed '$said'"
[ "$(starts)" -gt $((before + 5)) ] || e2e_fail "--write-cache did not ask openMSX"
before=$(starts)
(in_home "$tool" --cache "$fresh") | grep -q "^machine Bramble_Copy missing $MSX_MISSING_ROM " ||
  e2e_fail "the written cache lacks the user folder's new machine"
[ "$(starts)" = "$before" ] || e2e_fail "the written cache was not taken as true"
# SIGTERM while openMSX does not answer: the openMSX and the program end,
# and the cache stays as it was.
cp "$fresh" "$E2E_WORK/fresh.before"
touch "$E2E_WORK/hang"
in_home "$E2E_DIR/installed_machines" --write-cache "$fresh" &
writer=$!
for _ in $(seq 200); do [ -s "$E2E_WORK/hung.pids" ] && break; sleep 0.05; done
[ -s "$E2E_WORK/hung.pids" ] || e2e_fail "no openMSX was started"
start=$SECONDS
kill -TERM "$writer"
if wait "$writer"; then e2e_fail "--write-cache ended well when stopped"; fi
[ $((SECONDS - start)) -lt 20 ] || e2e_fail "--write-cache took $((SECONDS - start))s to stop"
while read -r pid; do
  if kill -0 "$pid" 2>/dev/null; then e2e_fail "openMSX $pid still runs after the stop"; fi
done <"$E2E_WORK/hung.pids"
cmp -s "$fresh" "$E2E_WORK/fresh.before" || e2e_fail "a stopped --write-cache changed the cache"
rm "$E2E_WORK/hang"

# A disk game: C-BIOS with the drive extension; the image is in drive A.
disk=$E2E_WORK/game.dsk
msx_fixture_disk_image "$disk"
choice=$(installed --choose disk 210 "") || e2e_fail "no machine chosen for a disk: $choice"
[ "$choice" = "-machine C-BIOS_MSX2 -ext $MSX_DRIVE_EXTENSION" ] || e2e_fail "disk choice: $choice"
report=$E2E_WORK/disk
# shellcheck disable=SC2086 # the choice is words
msx_fixture_run "$home" "$report" $choice -diska "$disk"
[ "$(msx_fixture_value "$report" diska)" = "diska: $disk" ] ||
  e2e_fail "drive A holds '$(msx_fixture_value "$report" diska)'"
[ "$(msx_fixture_value "$report" machine)" = C-BIOS_MSX2 ] || e2e_fail "disk played on $(msx_fixture_value "$report" machine)"

# A tape: no machine with BASIC starts, and the line says what is missing.
if missing=$(installed --choose tape 110 ""); then e2e_fail "a tape got a machine: $missing"; fi
case $missing in
  "needs MSX BASIC and a cassette port: put the system ROMs of a machine with them in ~/.openMSX/share/systemroms, e.g. "*) ;;
  *) e2e_fail "tape: '$missing'" ;;
esac

# A US cartridge: a 60 Hz C-BIOS MSX1. The ROM openMSX takes for another
# mapper starts under -romtype ASCII16, and the VDP runs at 60 Hz.
rom=$E2E_WORK/ascii16.rom
msx_fixture_ascii16_rom "$rom" "BRAMBLE ASCII16 AT 60"
choice=$(installed --choose cartridge 110 US) || e2e_fail "no machine for a US cartridge: $choice"
case $choice in
  "-machine C-BIOS_MSX1_BR" | "-machine C-BIOS_MSX1_JP") ;;
  *) e2e_fail "US cartridge choice: $choice" ;;
esac
report=$E2E_WORK/us
# shellcheck disable=SC2086
msx_fixture_run "$home" "$report" $choice -cart "$rom" -romtype ASCII16
msx_fixture_vram_has "$report" "BRAMBLE ASCII16 AT 60" || e2e_fail "the ROM's line is not in video memory"
[ "$(msx_fixture_value "$report" frequency)" = 60 ] || e2e_fail "a US game at $(msx_fixture_value "$report" frequency) Hz"
frames=$(msx_fixture_value "$report" frames)
{ [ "$frames" -ge 58 ] && [ "$frames" -le 62 ]; } || e2e_fail "$frames frames in a second at 60 Hz"
if msx_fixture_halted "$report"; then e2e_fail "DI; HALT under ASCII16"; fi

# Under openMSX's own guess the same ROM stops at DI; HALT and shows nothing.
report=$E2E_WORK/guess
msx_fixture_run "$home" "$report" -machine C-BIOS_MSX1 -cart "$rom"
msx_fixture_halted "$report" || e2e_fail "no DI; HALT under openMSX's guess"
if msx_fixture_vram_has "$report" "BRAMBLE ASCII16 AT 60"; then e2e_fail "the ROM started under the guess"; fi
# C-BIOS_MSX1, the international one: 50 Hz.
[ "$(msx_fixture_value "$report" frequency)" = 50 ] || e2e_fail "C-BIOS_MSX1 at $(msx_fixture_value "$report" frequency) Hz"
frames=$(msx_fixture_value "$report" frames)
{ [ "$frames" -ge 48 ] && [ "$frames" -le 52 ]; } || e2e_fail "$frames frames in a second at 50 Hz"

# Without the drive extension, a disk has no machine, and the line says so.
rm "$home/.openMSX/share/extensions/$MSX_DRIVE_EXTENSION.xml"
if missing=$(installed --choose disk 210 ""); then e2e_fail "a disk got a machine without a drive: $missing"; fi
case $missing in
  "needs a disk drive: put the system ROMs of a machine with one in ~/.openMSX/share/systemroms, e.g. "*) ;;
  *) e2e_fail "disk without a drive: '$missing'" ;;
esac

e2e_pass
