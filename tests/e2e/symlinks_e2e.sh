#!/bin/bash
# Links planted in system/ are never written through, and nothing outside the
# front-end directory changes:
# - the menu's own files (loader.ini, menu.pos, roms.bin, roms.old, load.bin,
#   game.key) as links to outside files and to nothing: a whole cycle (the
#   menu, a game chosen, msx.bat, the menu again, Esc) leaves each a file of
#   its own in system/;
# - system/msx.srt planted as a link to an empty outside file while an
#   update.exe waits at its change prompt: the sort makes a copy of its own,
#   the database is a sorted file in system/ with every game, and the outside
#   file keeps its bytes and its mode;
# - a dangling msx.srt link: the run removes it and creates nothing;
# - the database as a link, and a dangling control file at the launcher's
#   start: "Path/File access error", the outside untouched.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

outside=$E2E_WORK/outside
mkdir -p "$outside"
# Everything outside, with its bytes, size and mode.
outside_now() { (cd "$outside" && find . -printf '%p %s %m %y\n' | sort && find . -type f -exec md5sum {} + | sort); }
expect_outside_untouched() {
  [ "$(outside_now)" = "$before" ] || e2e_fail "$1 changed the outside: $(outside_now)"
}
# expect_own_files NAME...: each is a regular file in system/, no link.
expect_own_files() {
  local name
  for name; do
    if [ -L "$E2E_DIR/system/$name" ] || [ ! -f "$E2E_DIR/system/$name" ]; then
      e2e_fail "system/$name is not a file of its own: $(ls -l "$E2E_DIR/system/$name" 2>&1)"
    fi
  done
}

# 1. The menu's files. One ROM of the database's games is in roms/; msx.bat
# is a stand-in that notes it ran and adds a ROM, so that the menu's second
# start finds the folder changed and writes roms.old too.
rom=$E2E_DIR/roms/game.rom
head -c 16384 /dev/zero | tr '\0' 'A' >"$rom"
key=$(sha1sum "$rom" | cut -d' ' -f1)
{
  e2e_game "$key" 'Linked Game' 000
  e2e_game 0000000000000000000000000000000000000000 'Other Game' 000
} >"$E2E_DIR/$db"
printf '#!/bin/sh\necho msx >>msx.log\nprintf x >roms/other.rom\n' >"$E2E_DIR/msx.bat"
printf 'loader\r\n' >"$outside/loader.ini"
for name in menu.pos roms.bin game.key; do printf 'outside %s\n' "$name" >"$outside/$name"; done
ln -s "$outside/loader.ini" "$E2E_DIR/system/loader.ini"
for name in menu.pos roms.bin game.key; do ln -s "$outside/$name" "$E2E_DIR/system/$name"; done
for name in roms.old load.bin; do ln -s "$outside/absent-$name" "$E2E_DIR/system/$name"; done
before=$(outside_now)

e2e_start ./launcher
e2e_wait_text 'Esc exit'
e2e_keys Enter
e2e_wait_until test -s "$E2E_DIR/msx.log"
e2e_wait_text 'Esc exit'
e2e_keys F10
e2e_expect_exit 0
[ "$(cat "$E2E_DIR/msx.log")" = msx ] || e2e_fail "msx.bat ran: $(cat "$E2E_DIR/msx.log")"
expect_outside_untouched "the menu's cycle"
expect_own_files loader.ini menu.pos roms.bin roms.old load.bin game.key
e2e_expect_file "$ini" 'loader\r\n'
head -n 1 "$E2E_DIR/system/game.key" | grep -qx "$key" || e2e_fail "game.key: $(cat "$E2E_DIR/system/game.key")"
for left in "$E2E_DIR"/system/*.new; do
  [ ! -e "$left" ] || e2e_fail "left beside the menu's files: $left"
done
e2e_log "the menu's files: each a file of its own, nothing outside changed"

# 2. msx.srt planted while the run waits at its change prompt.
e2e_menu_stand_in
e2e_lay_out 300 descending 1
: >"$outside/empty"
chmod 0640 "$outside/empty"
before=$(outside_now)
e2e_start_lingering ./launcher
e2e_wait_text 'Continue with update (Y/N)?'
e2e_keys y
e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
ln -s "$outside/empty" "$E2E_DIR/system/msx.srt"
e2e_keys a
e2e_wait_text 'Update complete.' 60
e2e_press_until x e2e_has_ended
[ "$(cat "$E2E_ENDED")" = 0 ] || e2e_fail "the launcher's exit status $(cat "$E2E_ENDED")"
expect_outside_untouched "the run with msx.srt planted"
expect_own_files msx.bin
e2e_expect_absent system/msx.srt
account=$(e2e_expect_no_game_lost "$fixtures/msx.bin") || exit 1
case $account in *"301 records in title order"*) ;; *) e2e_fail "the database: $account" ;; esac
e2e_log "msx.srt planted at the prompt: $account, the outside untouched"

# 3. A dangling msx.srt link at the start of a run.
e2e_lay_out 300 descending 1
ln -s "$outside/absent-msx.srt" "$E2E_DIR/system/msx.srt"
before=$(outside_now)
e2e_start_lingering ./launcher
e2e_wait_text 'Continue with update (Y/N)?'
e2e_keys y
e2e_wait_text 'Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?'
e2e_keys a
e2e_wait_text 'Update complete.' 60
e2e_press_until x e2e_has_ended
expect_outside_untouched "the run with a dangling msx.srt"
e2e_expect_absent system/msx.srt
[ ! -L "$E2E_DIR/system/msx.srt" ] || e2e_fail "the dangling msx.srt is still there"
account=$(e2e_expect_no_game_lost "$fixtures/msx.bin") || exit 1
case $account in *"301 records in title order"*) ;; *) e2e_fail "the database: $account" ;; esac
e2e_log "a dangling msx.srt: removed, nothing created"

# 4. The database as a link: refused before anything is written.
e2e_lay_out 300 descending 1
mv "$E2E_DIR/$db" "$outside/msx.bin"
ln -s "$outside/msx.bin" "$E2E_DIR/$db"
before=$(outside_now)
e2e_start ./update.exe
e2e_wait_text 'Path/File access error in module UPDATE   at address '
e2e_press_until x e2e_ended
expect_outside_untouched "the run with msx.bin a link"
[ -L "$E2E_DIR/$db" ] || e2e_fail "the database link was replaced"
rm "$E2E_DIR/$db"

# 5. A dangling control file at the launcher's start.
rm -f "$E2E_DIR/$ini"
ln -s "$outside/absent-loader.ini" "$E2E_DIR/$ini"
before=$(outside_now)
e2e_start ./launcher
e2e_wait_text 'Path/File access error in module LAUNCHER at address '
e2e_press_until x e2e_ended
expect_outside_untouched "the launcher with a dangling loader.ini"
e2e_log "msx.bin a link, loader.ini a dangling link: \"Path/File access error\", the outside untouched"

e2e_done
