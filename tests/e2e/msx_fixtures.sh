# shellcheck shell=bash
# Fixtures of the end-to-end scripts that need openMSX to run disks, ROMs of
# their own and machines of a given frequency, headless. Source after lib.sh
# (e2e_fail) and openmsx_lib.sh (e2e_need_openmsx).
#
#   msx_fixture_drive_extension "$home"       # $home/.openMSX/share: the extension Bramble_Drive
#   msx_fixture_missing_machine "$home"       # ... and the machine Bramble_No_ROM, its ROM missing
#   msx_fixture_disk_image "$work/game.dsk"   # a blank 720 KB disk image
#   msx_fixture_ascii16_rom "$work/x.rom" "TEXT"   # 128 KB ASCII16, mapper guessed wrong
#   msx_fixture_run "$home" "$work/report" -machine C-BIOS_MSX1 -ext Bramble_Drive -diska "$work/game.dsk"
#   msx_fixture_value "$work/report" diska    # the image in drive A, as openMSX's Tcl says
#   msx_fixture_value "$work/report" frequency    # 50 or 60, from VDP register 9
#   msx_fixture_vram_has "$work/report" TEXT  # TEXT is in video memory
#   msx_fixture_halted "$work/report"         # openMSX said "DI; HALT detected"

MSX_FIXTURES_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
MSX_DRIVE_EXTENSION=Bramble_Drive
MSX_MISSING_MACHINE=Bramble_No_ROM
MSX_MISSING_ROM=bramble_no_rom.rom
MSX_MISSING_SHA1=0123456789abcdef0123456789abcdef01234567

# msx_fixture_drive_extension HOME: a disk drive extension in HOME's openMSX
# user folder: a WD2793 (Philips wiring, one drive) with a stand-in ROM of
# 16 KB of FFh beside the configuration, named without a SHA1, so that
# openMSX takes the file as it is. It gives any MSX, C-BIOS ones too, a
# drive A; the stand-in ROM has no "AB" header, so the BIOS never calls it.
msx_fixture_drive_extension() {
  local share=$1/.openMSX/share
  mkdir -p "$share/extensions" || e2e_fail "mkdir $share/extensions"
  cat >"$share/extensions/$MSX_DRIVE_EXTENSION.xml" <<'EOF'
<?xml version="1.0" ?>
<!DOCTYPE msxconfig SYSTEM 'msxconfig2.dtd'>
<msxconfig>
  <info>
    <name>Bramble test drive</name>
    <manufacturer>Bramble</manufacturer>
    <code>TD-1</code>
    <release_year>2027</release_year>
    <description>A disk drive for the tests: a WD2793 with a stand-in ROM.</description>
    <type>external disk drive</type>
  </info>
  <devices>
    <primary slot="any">
      <secondary slot="any">
        <WD2793 id="Bramble test drive/FDC">
          <connectionstyle>Philips</connectionstyle>
          <mem base="0x4000" size="0x8000"/>
          <rom>
            <filename>bramble_drive.rom</filename>
          </rom>
          <drives>1</drives>
        </WD2793>
      </secondary>
    </primary>
  </devices>
</msxconfig>
EOF
  # A ROM named in an extension is looked for beside its configuration.
  head -c 16384 /dev/zero | tr '\0' '\377' >"$share/extensions/bramble_drive.rom"
}

# msx_fixture_missing_machine HOME: an MSX2 with a disk drive in HOME's
# openMSX user folder whose system ROM (by name and SHA1) is nowhere.
msx_fixture_missing_machine() {
  local share=$1/.openMSX/share
  mkdir -p "$share/machines" || e2e_fail "mkdir $share/machines"
  cat >"$share/machines/$MSX_MISSING_MACHINE.xml" <<EOF
<?xml version="1.0" ?>
<!DOCTYPE msxconfig SYSTEM 'msxconfig2.dtd'>
<msxconfig>
  <info>
    <manufacturer>Bramble</manufacturer>
    <code>NR-2</code>
    <release_year>2027</release_year>
    <description>An MSX2 for the tests whose system ROM is missing.</description>
    <type>MSX2</type>
  </info>
  <CassettePort/>
  <devices>
    <primary slot="0">
      <ROM id="MSX BIOS with BASIC ROM">
        <mem base="0x0000" size="0x8000"/>
        <rom>
          <sha1>$MSX_MISSING_SHA1</sha1>
          <filename>$MSX_MISSING_ROM</filename>
        </rom>
      </ROM>
    </primary>
    <primary slot="3">
      <RAM id="Main RAM">
        <mem base="0x0000" size="0x10000"/>
      </RAM>
    </primary>
    <VDP id="VDP">
      <io base="0x98" num="4" type="O"/>
      <io base="0x98" num="2" type="I"/>
      <version>V9938</version>
      <vram>128</vram>
    </VDP>
  </devices>
</msxconfig>
EOF
}

# msx_fixture_disk_image FILE: a blank double-sided 720 KB disk image.
msx_fixture_disk_image() {
  head -c 737280 /dev/zero >"$1" || e2e_fail "cannot write $1"
}

# msx_fixture_ascii16_rom FILE TEXT: the 128 KB ASCII16 ROM of
# make_ascii16_rom.py: prints TEXT under -romtype ASCII16, stops at DI; HALT
# under openMSX's guess.
msx_fixture_ascii16_rom() {
  python3 "$MSX_FIXTURES_DIR/make_ascii16_rom.py" "$1" "$2" || e2e_fail "make_ascii16_rom.py failed"
  [ "$(wc -c <"$1")" = 131072 ] || e2e_fail "$1 is not 128 KB"
}

# msx_fixture_run HOME REPORT [OPENMSX ARGUMENTS...]: runs openMSX headless
# (HOME as its home, SDL's dummy drivers, unthrottled) with a Tcl script
# that lets the machine run 3 emulated seconds and then writes REPORT, one
# KEY=VALUE a line, and ends openMSX:
#   machine    machine_info config_name
#   diska      what the Tcl command diska says ("diska: IMAGE"), or "none"
#   frequency  50 or 60: bit 1 of VDP register 9 (set: PAL, 50 Hz)
#   frames     the frames the VDP showed in the last emulated second
# and REPORT.vram, the whole video memory. openMSX's output is REPORT.log.
msx_fixture_run() {
  local home=$1 report=$2
  shift 2
  rm -f "$report" "$report.vram" "$report.log"
  cat >"$report.tcl" <<EOF
set throttle off
set bramble_frames 0
proc bramble_frame {} {
  global bramble_frames
  incr bramble_frames
  after frame bramble_frame
}
proc bramble_report {} {
  global bramble_frames
  set out [open {$report.vram} w]
  fconfigure \$out -translation binary
  puts -nonewline \$out [debug read_block VRAM 0 [debug size VRAM]]
  close \$out
  set drive none
  if {[info commands diska] ne ""} { set drive [diska] }
  set out [open {$report.tmp} w]
  puts \$out "machine=[machine_info config_name]"
  puts \$out "diska=\$drive"
  puts \$out "frequency=[expr {([vdpreg 9] & 2) ? 50 : 60}]"
  puts \$out "frames=\$bramble_frames"
  close \$out
  file rename -force {$report.tmp} {$report}
  exit
}
after frame bramble_frame
after time 2 {
  set bramble_frames 0
  after time 1 bramble_report
}
EOF
  HOME=$home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 \
    openmsx "$@" -script "$report.tcl" >"$report.log" 2>&1 </dev/null
  [ -s "$report" ] || {
    cat "$report.log" >&2
    e2e_fail "openMSX $* wrote no report"
  }
}

# msx_fixture_value REPORT KEY: the value of KEY in REPORT.
msx_fixture_value() { sed -n "s/^$2=//p" "$1"; }

# msx_fixture_vram_has REPORT TEXT: TEXT is in the video memory saved.
msx_fixture_vram_has() { LC_ALL=C grep -qaF -- "$2" "$1.vram"; }

# msx_fixture_halted REPORT: openMSX saw the CPU stop at DI; HALT.
msx_fixture_halted() { grep -q "DI; HALT detected" "$1.log"; }
