# shellcheck shell=bash
# Helpers of the end-to-end scripts that play games in the real openMSX,
# headless, on top of lib.sh: cartridges of the scripts' own, and a home for
# openMSX whose script saves what the emulated machine shows and ends it.
#
#   e2e_need_openmsx                       # or the script is skipped
#   e2e_make_cartridge roms/x.rom "TEXT"   # a 16 KB ROM that prints TEXT
#   e2e_openmsx_home                       # $E2E_OPENMSX_HOME, see below
#   e2e_start env HOME="$E2E_OPENMSX_HOME" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./launcher
#   e2e_wait_within 60 test -s "$E2E_VRAM"   # openMSX has shown TEXT and ends

# e2e_need_openmsx: openMSX, C-BIOS and zip are installed, or the script is
# skipped (under CI, fails).
e2e_need_openmsx() {
  command -v openmsx >/dev/null 2>&1 ||
    e2e_skip "openMSX is not installed (Debian packages openmsx and cbios)"
  [ "$(dpkg-query -W -f='${Status}' cbios 2>/dev/null)" = "install ok installed" ] ||
    e2e_skip "C-BIOS is not installed (Debian package cbios)"
  command -v zip >/dev/null 2>&1 || e2e_skip "zip is not installed"
}

# e2e_make_cartridge FILE TEXT: a 16 KB ROM at 4000h whose start-up code
# prints TEXT through the BIOS routine CHPUT.
#   4000 "AB", init 4010h         4010 LD HL,401Fh
#   4013 LD A,(HL) / OR A / JR Z,401Dh / CALL 00A2h / INC HL / JR 4013h
#   401D JR 401Dh                 401F TEXT, 0
e2e_make_cartridge() {
  {
    printf 'AB\020\100'
    head -c 12 /dev/zero
    printf '\041\037\100\176\267\050\006\315\242\000\043\030\366\030\376'
    printf '%s\0' "$2"
  } >"$1.head"
  { cat "$1.head"; head -c $((16384 - $(wc -c <"$1.head"))) /dev/zero; } >"$1"
  rm -f "$1.head"
  [ "$(wc -c <"$1")" = 16384 ] || e2e_fail "cartridge $1 is not 16 KB"
}

# e2e_openmsx_settings [MACHINE]: openMSX's settings file in its home, with
# MACHINE as its default machine; without MACHINE, one openMSX refuses.
e2e_openmsx_settings() {
  local file=$E2E_OPENMSX_HOME/.openMSX/share/settings.xml
  if [ $# = 0 ]; then
    printf '<settings/>\n' >"$file"
    return
  fi
  {
    printf '<!DOCTYPE settings SYSTEM "settings.dtd">\n<settings>\n  <settings>\n'
    printf '    <setting id="default_machine">%s</setting>\n' "$1"
    printf '  </settings>\n</settings>\n'
  } >"$file"
}

# e2e_openmsx_home: a home for openMSX, $E2E_OPENMSX_HOME, C-BIOS_MSX1 its
# default machine, with a script that every half emulated second looks for
# "BRAMBLE" in video memory (the line of every cartridge of these scripts,
# which C-BIOS prints after its logo, sooner on some machines than on
# others). Once it is there, or after 30 emulated seconds, the script saves
# the machine's name (machine_info config_name) to $E2E_MACHINE, a picture
# to $E2E_SHOT and the whole video memory to $E2E_VRAM, the last one renamed
# into place, and ends openMSX. The picture is taken with -raw (the MSX
# screen alone, without the on-screen display): openMSX 18 often crashes as
# it exits after a plain screenshot. e2e_openmsx_reset removes the three
# files before the next game.
e2e_openmsx_home() {
  E2E_OPENMSX_HOME=$E2E_WORK/home
  E2E_SHOT=$E2E_WORK/screen.png
  E2E_VRAM=$E2E_WORK/vram.bin
  E2E_MACHINE=$E2E_WORK/machine.txt
  mkdir -p "$E2E_OPENMSX_HOME/.openMSX/share/scripts"
  e2e_openmsx_settings C-BIOS_MSX1
  cat >"$E2E_OPENMSX_HOME/.openMSX/share/scripts/bramble_e2e.tcl" <<EOF
proc bramble_save {} {
  set out [open {$E2E_MACHINE} w]
  puts \$out [machine_info config_name]
  close \$out
  screenshot -raw {$E2E_SHOT}
  set out [open {$E2E_VRAM.tmp} w]
  fconfigure \$out -translation binary
  puts -nonewline \$out [debug read_block VRAM 0 [debug size VRAM]]
  close \$out
  file rename -force {$E2E_VRAM.tmp} {$E2E_VRAM}
  exit
}
proc bramble_wait {left} {
  if {\$left == 0 || [string first BRAMBLE [debug read_block VRAM 0 [debug size VRAM]]] >= 0} {
    bramble_save
  } else {
    after time 0.5 [list bramble_wait [expr {\$left - 1}]]
  }
}
after time 1 {bramble_wait 60}
EOF
}

e2e_openmsx_reset() { rm -f "$E2E_SHOT" "$E2E_VRAM" "$E2E_MACHINE"; }

# e2e_expect_played TEXT: openMSX showed TEXT (in video memory), took a PNG
# picture, and its log stands in system/openmsx.log.
e2e_expect_played() {
  LC_ALL=C grep -qaF -- "$1" "$E2E_VRAM" || e2e_fail "'$1' is not in video memory"
  [ "$(head -c 4 "$E2E_SHOT" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 89504e47 ] ||
    e2e_fail "no PNG screenshot from openMSX"
  LC_ALL=C grep -qa "Screen saved to" "$E2E_DIR/system/openmsx.log" ||
    e2e_fail "openMSX's log is not in system/openmsx.log"
}
