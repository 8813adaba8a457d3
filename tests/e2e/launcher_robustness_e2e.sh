#!/bin/bash
# The launcher against a damaged control file and misbehaving programs, in a
# real terminal: a huge file without a line end, binary bytes, no line end, a
# directory in the file's place, the file removed while a program runs, a
# program that is killed and one that leaves the terminal raw. Each ends in
# its documented outcome without hanging, and the terminal's modes are given
# back after every program.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/fault_lib.sh"
e2e_init "$1"

ini=$E2E_DIR/system/loader.ini
log=$E2E_DIR/programs.log

# Stand-ins for the three programs: each notes its start and the terminal's
# modes at that moment. The menu's word comes from menu.words, one a turn
# ("exit" when none is left); menu.extra, msx.extra and update.extra hold
# commands they run last (for the menu, one a turn).
stand_ins() {
  rm -f "$log" "$E2E_DIR/menu.turn" "$E2E_DIR/modes.log"
  cat >"$E2E_DIR/loader.exe" <<'EOF'
#!/bin/bash
echo menu >>programs.log
stty -g >>modes.log
turn=$(( $(cat menu.turn 2>/dev/null || echo 0) + 1 ))
echo $turn >menu.turn
word=$(sed -n "${turn}p" menu.words 2>/dev/null)
printf '%s\r\n' "${word:-exit}" >system/loader.ini
if [ -f menu.extra ]; then extra=$(sed -n "${turn}p" menu.extra); eval "$extra"; fi
exit 0
EOF
  cat >"$E2E_DIR/msx.bat" <<'EOF'
#!/bin/bash
echo msx >>programs.log
stty -g >>modes.log
if [ -f msx.extra ]; then eval "$(cat msx.extra)"; fi
exit 0
EOF
  cp "$E2E_DIR/msx.bat" "$E2E_DIR/update.exe"
  sed -i 's/echo msx/echo update/; s/msx\.extra/update.extra/g' "$E2E_DIR/update.exe"
  chmod +x "$E2E_DIR/loader.exe" "$E2E_DIR/msx.bat" "$E2E_DIR/update.exe"
  rm -f "$E2E_DIR/menu.words" "$E2E_DIR/menu.extra" "$E2E_DIR/msx.extra" "$E2E_DIR/update.extra"
}

# shellcheck disable=SC2317 # called through e2e_wait_until
ended_or_reporting() { e2e_has_ended || e2e_shows 'Hit any key to return to system'; }

# launch: runs the launcher; waits for it to end (pressing a key for a
# failure report); checks it gave the terminal back.
launch() {
  e2e_start_lingering ./launcher
  e2e_wait_until ended_or_reporting
  if ! e2e_has_ended; then
    e2e_screen | grep -F 'in module LAUNCHER' >"$E2E_WORK/report" || true
    e2e_press_until Enter e2e_has_ended
  fi
  [ "$(cat "$E2E_ENDED")" = 0 ] || e2e_fail "$case: exit status $(cat "$E2E_ENDED")"
  e2e_expect_tty_restored
  e2e_expect_colours_restored
  e2e_expect_modes_restored
  # Every program found the terminal as the launcher found it.
  if [ -f "$E2E_DIR/modes.log" ]; then
    sort -u "$E2E_DIR/modes.log" | cmp -s - "$E2E_ENDED.before" ||
      e2e_fail "$case: a program started with other terminal modes: $(sort -u "$E2E_DIR/modes.log" | tr '\n' ' ')"
  fi
}

expect_programs() {
  local got
  got=$(tr '\n' ' ' 2>/dev/null <"$log" | sed 's/ $//')
  [ "$got" = "$1" ] || e2e_fail "$case: programs started: '$got', expected '$1'"
}

expect_report() {
  grep -q "^$1 in module LAUNCHER at address " "$E2E_WORK/report" 2>/dev/null ||
    e2e_fail "$case: no report '$1': $(cat "$E2E_WORK/report" 2>/dev/null)"
  rm -f "$E2E_WORK/report"
}

expect_no_report() {
  [ ! -s "$E2E_WORK/report" ] || e2e_fail "$case: a failure report: $(cat "$E2E_WORK/report")"
}

e2e_fresh_modes

case='a huge control file without a line end'
stand_ins
head -c 52428800 /dev/zero | tr '\0' 'x' >"$ini"
launch
expect_no_report
expect_programs 'menu'
e2e_expect_file system/loader.ini 'loader\r\n'

case='a huge control file of NUL bytes'
stand_ins
head -c 52428800 /dev/zero >"$ini"
launch
expect_no_report
expect_programs 'menu'

case='binary bytes'
stand_ins
printf '\001\002\003\033\233\377\200\n\t\r\nexit\r\n' >"$ini"
launch
expect_no_report
expect_programs 'menu'

case='no line end'
stand_ins
printf 'msx' >"$ini"
launch
expect_no_report
expect_programs 'msx menu'
stand_ins
printf 'exit' >"$ini"
launch
expect_no_report
expect_programs ''
e2e_expect_file system/loader.ini 'loader\r\n'

case='Ctrl-Z first'
stand_ins
printf '\032loader\r\n' >"$ini"
launch
expect_report 'Input past end of file'
expect_programs ''

case='a directory in its place'
stand_ins
rm -f "$ini"
mkdir "$ini"
launch
expect_report 'Path/File access error'
expect_programs ''
[ -d "$ini" ] || e2e_fail "$case: the directory is gone"
rmdir "$ini"

case='the control file removed while the menu runs'
stand_ins
printf 'loader\r\n' >"$ini"
printf 'msx\n' >"$E2E_DIR/menu.words"
printf 'rm system/loader.ini\n' >"$E2E_DIR/menu.extra"
launch
expect_report 'File not found'
expect_programs 'menu'
e2e_expect_absent system/loader.ini

case='a menu that is killed'
stand_ins
printf 'loader\r\n' >"$ini"
printf 'msx\nexit\n' >"$E2E_DIR/menu.words"
printf 'kill -KILL $$\n' >"$E2E_DIR/menu.extra"
launch
expect_no_report
expect_programs 'menu msx menu'
e2e_expect_file system/loader.ini 'loader\r\n'

case='an update that is killed'
stand_ins
printf 'update 2\r\n' >"$ini"
printf 'kill -KILL $$\n' >"$E2E_DIR/update.extra"
launch
expect_no_report
expect_programs 'update menu'

case='a full-screen program killed with the cursor hidden'
stand_ins
printf 'msx\r\n' >"$ini"
printf 'printf "\\033[?1049h\\033[?25l\\033[?1h\\033=\\033[32m"; kill -KILL $$\n' >"$E2E_DIR/msx.extra"
launch
expect_no_report
expect_programs 'msx menu'

case='programs that leave the terminal raw'
stand_ins
printf 'loader\r\n' >"$ini"
printf 'msx\nupdate 1\nexit\n' >"$E2E_DIR/menu.words"
printf 'stty raw -echo\nstty raw -echo\nstty raw -echo\n' >"$E2E_DIR/menu.extra"
printf 'stty raw -echo -isig\n' >"$E2E_DIR/msx.extra"
cp "$E2E_DIR/msx.extra" "$E2E_DIR/update.extra"
launch
expect_no_report
expect_programs 'menu msx menu update menu'
e2e_expect_file system/loader.ini 'loader\r\n'

e2e_done
