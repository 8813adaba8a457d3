#!/bin/bash
# The menu draws what its background work finds as soon as it is found, with
# no key pressed: a ROM's mapper, found by a trial, shows on the details line
# of the highlighted game within half a second of being kept in
# system/mappers.txt. openMSX is a stand-in here that answers each try as a
# ROM with a wrong guess would, and holds the try under a mapper until the
# test says so, so that the finding comes while the menu waits for a key.
# Besides: a ROM inside a zip is tried too, as a copy in a trial folder of
# its own, and the trial folder a killed menu left is swept at the start.
E2E_SPEED=1  # the wake-up is timed at the real clock
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

stand_in=$E2E_WORK/bin
release=$E2E_WORK/release
mkdir -p "$stand_in" "$E2E_WORK/share"
cat >"$stand_in/openmsx" <<'SH'
#!/bin/sh
# A try: -cart ROM [-romtype NAME] -script FILE; anything else fails.
romtype= script= cart=
while [ $# -gt 0 ]; do
  case $1 in
    -romtype) romtype=$2; shift ;;
    -script) script=$2; shift ;;
    -cart) cart=$2; shift ;;
  esac
  shift
done
[ -n "$script" ] && [ -f "$cart" ] || exit 1
printf '%s %s\n' "$(sha1sum <"$cart" | cut -c1-40)" "$cart" >>"$BRAMBLE_RELEASE.carts"
report=$(sed -n 's/.*open {\(.*\)\.tmp} w.*/\1/p' "$script")
if [ -z "$romtype" ]; then
  printf 'entered=1\nunchanged=1\n' >"$report"
  exit 0
fi
: >"$BRAMBLE_RELEASE.waiting"
while [ ! -e "$BRAMBLE_RELEASE" ]; do sleep 0.05; done
printf 'entered=1\nunchanged=0\n' >"$report"
SH
chmod +x "$stand_in/openmsx"

mkdir -p "$E2E_DIR/roms"
{ printf 'AB\020\100'; head -c 32764 /dev/urandom; } >"$E2E_DIR/roms/Alpha.rom"
sha1=$(sha1sum <"$E2E_DIR/roms/Alpha.rom" | cut -c1-40)
{ printf 'AB\020\100'; head -c 32764 /dev/urandom; } >"$E2E_WORK/beta.rom"
beta_sha1=$(sha1sum <"$E2E_WORK/beta.rom" | cut -c1-40)
python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z: z.write(sys.argv[2], "beta.rom")' "$E2E_DIR/roms/Beta.zip" "$E2E_WORK/beta.rom" ||
  e2e_fail "could not make the zip"
e2e_game 0000000000000000000000000000000000000001 "Zeta" 000 >"$E2E_DIR/$db"
# What a menu killed during a try leaves.
mkdir -p "$E2E_DIR/system/mapper-trial.Xk3v9q/user"
printf 'left\n' >"$E2E_DIR/system/mapper-trial.Xk3v9q/openmsx.log"
touch -d '1 hour ago' "$E2E_DIR/system/mapper-trial.Xk3v9q"
printf 'loader\r\n' >"$E2E_DIR/$ini"

# shellcheck disable=SC2317 # called through e2e_wait_until
e2e_no_trial_folder() {
  local folder
  for folder in "$E2E_DIR"/system/mapper-trial.*; do [ -e "$folder" ] && return 1; done
  return 0
}

e2e_start env PATH="$stand_in:$PATH" HOME="$E2E_WORK" OPENMSX_SYSTEM_DATA="$E2E_WORK/share" \
  BRAMBLE_RELEASE="$release" ./loader.exe
e2e_wait_text "Enter play" 20
e2e_wait_until e2e_shows "►+ Alpha"
e2e_shows "mapper" && e2e_fail "a mapper is shown before the trial found one"
# The trial of the guess has ended and the one under the first mapper waits.
e2e_wait_until test -e "$release.waiting"
touch "$release"
e2e_wait_until grep -sqxF "$(printf '%s\tNormal\ttried' "$sha1")" "$E2E_DIR/system/mappers.txt"
kept=$(date +%s%N)
e2e_wait_within 5 e2e_shows "mapper Normal"
shown=$(date +%s%N)
late=$(((shown - kept) / 1000000))
[ "$late" -le 500 ] || e2e_fail "the mapper showed ${late} ms after it was kept, not within 500 ms"
e2e_log "the mapper showed ${late} ms after it was kept"
[ -e "$E2E_DIR/system/mapper-trial.Xk3v9q" ] && e2e_fail "the killed menu's trial folder was not swept"
# The zip's ROM next, handed to openMSX as a copy of its own.
e2e_wait_until grep -sqxF "$(printf '%s\tNormal\ttried' "$beta_sha1")" "$E2E_DIR/system/mappers.txt"
grep -q "^$beta_sha1 system/mapper-trial\.[^/]*/cartridge\.rom\$" "$release.carts" ||
  e2e_fail "the zip's ROM was not tried as a copy: $(cat "$release.carts")"
e2e_wait_until e2e_no_trial_folder
e2e_keys F10
e2e_expect_exit 0
e2e_pass
