# shellcheck shell=bash
# Helpers for the end-to-end tests: the installed programs in a real terminal
# (a tmux pane of 80x25), sped up with libfaketime. Source this file from a
# tests/e2e/*_e2e.sh script, which gets the build directory as $1:
#
#   . "$(dirname "$0")/lib.sh"
#   e2e_init "$1"                        # install into a fresh front-end directory
#   printf 'loader\r\n' > "$E2E_DIR/system/loader.ini"
#   e2e_start ./update.exe               # in tmux, under faketime, in $E2E_DIR
#   e2e_wait_text '- Press any key to exit -'
#   e2e_expect_row 4 "This utility can't run alone."
#   e2e_expect_colour 4 1 2/0            # row 4, column 1: green on black
#   e2e_press_until x e2e_ended          # a press-any-key wait: press again until it ends
#   e2e_expect_exit 0
#   e2e_expect_file system/loader.ini 'loader\r\n'
#   e2e_pass
#
# Settings (environment, all optional): E2E_SPEED (faketime speed-up, default
# 10; 1 runs at real speed without faketime), E2E_REAL_STEADY (1: only the
# time of day runs fast; the steady clock, which paces the painting and times
# key sequences, keeps the real rate), E2E_TIMEOUT (seconds any wait may
# take, default 30), E2E_SIZE (pane size, default 80x25), E2E_TERM (terminal type inside the pane, default
# tmux-256color when known, else screen). Without tmux or faketime a script is
# skipped (exit 0), except under CI, where that is a failure.

set -u

E2E_NAME=$(basename "$0" .sh)
E2E_SPEED=${E2E_SPEED:-10}
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
E2E_DIR=
E2E_WORK=
E2E_SOCKET=
E2E_SIZE=${E2E_SIZE:-80x25}

e2e_log() { printf '%s: %s\n' "$E2E_NAME" "$*" >&2; }

e2e_fail() {
  e2e_log "FAIL: $*"
  if [ -n "$E2E_SOCKET" ] && tmux -L "$E2E_SOCKET" has-session 2>/dev/null; then
    e2e_log "screen at the failure:"
    tmux -u -L "$E2E_SOCKET" capture-pane -p -t e2e >&2 2>/dev/null || true
  fi
  exit 1
}

e2e_skip() {
  if [ -n "${CI:-}" ]; then
    e2e_fail "$* (needed in CI: scripts/install-deps.sh installs it)"
  fi
  e2e_log "SKIPPED: $*"
  exit 0
}

# e2e_have COMMAND PART: COMMAND is installed. When it is not, the PART of the
# script that needs it is left out (said so, and false returned), except under
# CI, where that is a failure; the rest of the script still runs.
e2e_have() {
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ -n "${CI:-}" ]; then
    e2e_fail "$1 is not installed, needed for $2 (in CI: scripts/install-deps.sh installs it)"
  fi
  e2e_log "SKIPPED: $2 ($1 is not installed)"
  return 1
}

# faketime keeps a semaphore and a shared-memory entry per process id; a pane
# killed under it leaves them behind, and a later faketime that happens to get
# the same process id fails on them. Entries of processes that are gone go.
e2e_sweep_faketime() {
  local entry pid
  for entry in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
    [ -e "$entry" ] || continue
    pid=${entry##*_}
    case $pid in '' | *[!0-9]*) continue ;; esac
    kill -0 "$pid" 2>/dev/null || rm -f "$entry"
  done
}

e2e_cleanup() {
  if [ -n "$E2E_SOCKET" ]; then tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true; fi
  if [ -n "$E2E_WORK" ]; then rm -rf "$E2E_WORK"; fi
  e2e_sweep_faketime
}

# e2e_init BUILD_DIR: installs the programs into a fresh front-end directory,
# $E2E_DIR, with empty system/ and update/ folders; sets $ini, $db, $bak and
# $fixtures (an empty folder).
e2e_init() {
  local build=${1:?build directory}
  command -v tmux >/dev/null 2>&1 || e2e_skip "tmux is not installed"
  if [ "$E2E_SPEED" != 1 ]; then
    command -v faketime >/dev/null 2>&1 || e2e_skip "faketime is not installed (Debian package faketime)"
  fi
  e2e_sweep_faketime
  E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/bramble-e2e.XXXXXX") || e2e_fail "mktemp"
  trap e2e_cleanup EXIT
  E2E_DIR=$E2E_WORK/frontend
  cmake --install "$build" --prefix "$E2E_DIR" --component frontend >"$E2E_WORK/install.log" 2>&1 ||
    { cat "$E2E_WORK/install.log" >&2; e2e_fail "cmake --install failed"; }
  mkdir -p "$E2E_DIR/system" "$E2E_DIR/update"
  E2E_SOCKET=bramble-e2e-$$
  # A UTF-8 locale for tmux itself, so glyphs come back from capture-pane whole.
  case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    *UTF-8* | *utf8*) ;;
    *) export LC_ALL=C.UTF-8 ;;
  esac
  if [ -z "${E2E_TERM:-}" ]; then
    if infocmp tmux-256color >/dev/null 2>&1; then E2E_TERM=tmux-256color; else E2E_TERM=screen; fi
  fi
  printf 'set -g default-terminal "%s"\nset -g status off\nset -g remain-on-exit on\n' "$E2E_TERM" \
    >"$E2E_WORK/tmux.conf"
  # The files the scripts speak of, relative to $E2E_DIR, and a folder for
  # the files they compare with.
  # shellcheck disable=SC2034 # for the scripts that source this file
  ini=system/loader.ini db=system/msx.bin bak=system/msx.bak fixtures=$E2E_WORK/fixtures
  mkdir -p "$fixtures"
}

# e2e_start COMMAND [ARG...]: runs the command in a new 80x25 pane (or
# COLUMNSxROWS from E2E_SIZE), in $E2E_DIR, under faketime. Any earlier pane is
# closed first. The command's exit status goes to $E2E_WORK/exit.
e2e_start() {
  local columns=${E2E_SIZE%x*} rows=${E2E_SIZE#*x}
  tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
  rm -f "$E2E_WORK/exit" "$E2E_WORK/pid"
  local speed=()
  if [ "$E2E_SPEED" != 1 ]; then
    speed=(faketime -f "+0 x$E2E_SPEED")
    if [ "${E2E_REAL_STEADY:-0}" = 1 ]; then speed=(env FAKETIME_DONT_FAKE_MONOTONIC=1 "${speed[@]}"); fi
  fi
  {
    printf '#!/bin/bash\ncd "%s" || exit 1\necho $$ >"%s/pid"\n' "$E2E_DIR" "$E2E_WORK"
    printf '%q ' "${speed[@]}" "$@"
    # Once the command has ended, a Ctrl-C pressed again (a script that
    # presses until it ends) must not end this script before it tells.
    printf '\nstatus=$?\ntrap "" INT QUIT\nstty -a >"%s/stty" 2>&1\n' "$E2E_WORK"
    # shellcheck disable=SC2016 # expanded by run.sh
    printf 'echo $status >"%s/exit.tmp" && mv "%s/exit.tmp" "%s/exit"\n' "$E2E_WORK" "$E2E_WORK" "$E2E_WORK"
  } >"$E2E_WORK/run.sh"
  chmod +x "$E2E_WORK/run.sh"
  # The server just told to end may still hold the socket for a moment, and
  # a new session asked of it then fails: asked again, a few times.
  local tries=0
  until tmux -u -L "$E2E_SOCKET" -f "$E2E_WORK/tmux.conf" new-session -d -s e2e -x "$columns" -y "$rows" \
    "exec $E2E_WORK/run.sh"; do
    tries=$((tries + 1))
    [ "$tries" -lt 10 ] || e2e_fail "tmux new-session failed"
    sleep 0.2
  done
}

# e2e_screen [-e]: the pane's rows, one a line (-e: with colour escapes).
e2e_screen() { tmux -u -L "$E2E_SOCKET" capture-pane -p -t e2e "$@" 2>/dev/null; }

# e2e_row N: row N (from 1) of the pane, trailing blanks removed.
e2e_row() { e2e_screen | sed -n "${1}p" | sed 's/ *$//'; }

# e2e_wait_within SECONDS COMMAND [ARG...]: polls COMMAND until it succeeds;
# the test fails when it has not within SECONDS. e2e_wait_until: the same
# within E2E_TIMEOUT. Every wait of the tests is one of these.
e2e_wait_within() {
  local limit=$1 start=$SECONDS
  shift
  until "$@"; do
    [ $((SECONDS - start)) -lt "$limit" ] || e2e_fail "not reached within ${limit}s: $*"
    sleep 0.02
  done
}
e2e_wait_until() { e2e_wait_within "$E2E_TIMEOUT" "$@"; }

# e2e_wait_text TEXT [SECONDS]: waits until TEXT stands somewhere on the pane.
e2e_wait_text() { e2e_wait_within "${2:-$E2E_TIMEOUT}" e2e_shows "$1"; }

# e2e_wait_row N TEXT [SECONDS]: waits until row N reads exactly TEXT.
e2e_wait_row() { e2e_wait_within "${3:-$E2E_TIMEOUT}" e2e_row_is "$1" "$2"; }

# e2e_row_is N TEXT: row N reads exactly TEXT now.
e2e_row_is() { [ "$(e2e_row "$1")" = "$2" ]; }

# e2e_expect_row N TEXT: row N reads exactly TEXT now.
e2e_expect_row() {
  local got
  got=$(e2e_row "$1")
  [ "$got" = "$2" ] || e2e_fail "row $1: expected '$2', got '$got'"
}

# e2e_colour ROW COLUMN: the PC colours of a cell of the pane as "FG/BG"
# (foreground 0-15, plus 16 when blinking; background 0-7), read back from the
# colour escapes tmux reports: "2/0" is green on black, "18/0" blinking green.
# Bright colours count either as 90-97 (16-colour terminals) or as bold.
e2e_colour() {
  e2e_screen -e | LC_ALL=C awk -v row="$1" -v column="$2" '
    function reset() { fg = 7; bg = 0; bold = 0; blink = 0 }
    function sgr(list,   n, p, i, ansi) {
      n = split(list, p, ";"); if (n == 0) { reset(); return }
      for (i = 1; i <= n; i++) {
        ansi = p[i] + 0
        if (p[i] == "" || ansi == 0) reset()
        else if (ansi == 1) bold = 1
        else if (ansi == 22) bold = 0
        else if (ansi == 5) blink = 1
        else if (ansi == 25) blink = 0
        else if (ansi >= 30 && ansi <= 37) fg = pc[ansi - 30]
        else if (ansi == 39) fg = 7
        else if (ansi >= 40 && ansi <= 47) bg = pc[ansi - 40]
        else if (ansi == 49) bg = 0
        else if (ansi >= 90 && ansi <= 97) fg = pc[ansi - 90] + 8
        else if ((ansi == 38 || ansi == 48) && p[i + 1] == 5) {
          if (ansi == 38) fg = (p[i + 2] < 8 ? pc[p[i + 2]] : pc[p[i + 2] - 8] + 8); else bg = pc[p[i + 2] % 8]
          i += 2
        }
      }
    }
    BEGIN { split("0 4 2 6 1 5 3 7", q, " "); for (i = 0; i < 8; i++) pc[i] = q[i + 1]; reset() }
    {
      line = $0; col = 0
      while (length(line) > 0) {
        if (match(line, /^\033\[[0-9;]*m/)) { sgr(substr(line, 3, RLENGTH - 3)); line = substr(line, RLENGTH + 1); continue }
        c = substr(line, 1, 1); line = substr(line, 2)
        if (c ~ /[\200-\277]/) continue  # the rest of a UTF-8 character
        col++
        if (NR == row && col == column) {
          f = fg; if (bold && f < 8) f += 8; if (blink) f += 16
          print f "/" bg; found = 1; exit
        }
      }
    }
    END { if (!found) print "none" }'
}

# e2e_colour_is ROW COLUMN FG/BG: the cell stands in these colours now.
e2e_colour_is() { [ "$(e2e_colour "$1" "$2")" = "$3" ]; }

# e2e_expect_colour ROW COLUMN FG/BG: the cell stands in these colours.
e2e_expect_colour() {
  local got
  got=$(e2e_colour "$1" "$2")
  [ "$got" = "$3" ] || e2e_fail "row $1, column $2: expected colours $3, got $got"
}

# e2e_keys KEY...: tmux send-keys (names like Enter, Escape, Up, F1 or text).
e2e_keys() { tmux -L "$E2E_SOCKET" send-keys -t e2e "$@" || e2e_fail "send-keys $*"; }

# e2e_press_until KEY COMMAND...: presses KEY, and again every RETRY seconds
# (default 1), until COMMAND succeeds. For a press-any-key wait, which
# discards what was typed before it began: the screen cannot tell whether the
# wait has begun or the last pause of the trail is still running.
e2e_press_until() {
  local key=$1 limit=$E2E_TIMEOUT start=$SECONDS pressed
  shift
  while :; do
    e2e_keys "$key"
    pressed=$SECONDS
    while [ $((SECONDS - pressed)) -lt "${RETRY:-1}" ]; do
      "$@" && return 0
      sleep 0.05
    done
    [ $((SECONDS - start)) -lt "$limit" ] || e2e_fail "pressing $key: '$*' not reached within ${limit}s"
  done
}

# e2e_ended: the started program has ended.
e2e_ended() { [ -f "$E2E_WORK/exit" ]; }

# e2e_shows TEXT: TEXT stands on the pane now; e2e_gone TEXT: it does not.
e2e_shows() { e2e_screen | grep -qF -- "$1"; }
e2e_gone() { ! e2e_shows "$1"; }

# e2e_program_pid: the process id of the started program itself (below the
# wrapper and faketime), empty once it has ended.
e2e_program_pid() {
  local pid next
  pid=$(cat "$E2E_WORK/pid" 2>/dev/null) || return 0
  # cat, not awk, reads the process table: processes come and go meanwhile.
  while next=$(cat /proc/[0-9]*/stat 2>/dev/null | LC_ALL=C awk -v parent="$pid" '
                 { s = $0; sub(/.*\) /, "", s); split(s, f, " "); if (f[2] == parent) { print $1; exit } }') &&
    [ -n "$next" ]; do
    pid=$next
  done
  [ "$pid" = "$(cat "$E2E_WORK/pid")" ] || echo "$pid"
}

# e2e_wait_exit [SECONDS]: waits for the command to end; prints its status.
e2e_wait_exit() {
  e2e_wait_within "${1:-$E2E_TIMEOUT}" e2e_ended
  cat "$E2E_WORK/exit"
}

# e2e_expect_exit CODE [SECONDS]
e2e_expect_exit() {
  local got
  got=$(e2e_wait_exit "${2:-$E2E_TIMEOUT}") || exit 1
  [ "$got" = "$1" ] || e2e_fail "exit status: expected $1, got $got"
}

# e2e_expect_file PATH BYTES: the file (relative to $E2E_DIR) holds exactly
# BYTES, given as a printf format ('loader\r\n').
e2e_expect_file() {
  local path=$E2E_DIR/$1
  [ -f "$path" ] || e2e_fail "$1 is missing"
  # shellcheck disable=SC2059
  printf "$2" | cmp -s - "$path" || e2e_fail "$1: expected $(printf "$2" | od -An -c), got $(od -An -c "$path")"
}

# e2e_expect_absent PATH: no such file under $E2E_DIR.
e2e_expect_absent() { [ ! -e "$E2E_DIR/$1" ] || e2e_fail "$1 should not exist"; }

# e2e_expect_terminal_restored: after the program ended, its terminal was
# back in its ordinary modes (line editing and echo on).
e2e_expect_terminal_restored() {
  local modes
  modes=" $(tr '\n' ' ' <"$E2E_WORK/stty") "
  case "$modes" in *" -icanon "* | *" -echo "* | *" -isig "*) e2e_fail "terminal left in raw mode: $modes" ;; esac
  case "$modes" in *" icanon "*) ;; *) e2e_fail "no terminal modes recorded: $modes" ;; esac
}

# e2e_game KEY TITLE SETTINGS: the bytes of a game record (115: key 64,
# title 48, settings 3), key and title filled out with blanks. Key and title
# may hold printf's backslash escapes ('\033', '\000') for any byte.
e2e_game() { printf '%-64b%-48b%s' "$1" "$2" "$3"; }

# e2e_entry KEY TITLE: the bytes of a catalogue record (112: key 64, title 48),
# the title given as stored and filled out with "_".
e2e_entry() { printf '%-64b' "$1"; printf '%-48b' "$2" | tr ' ' '_'; }

e2e_pass() { e2e_log "passed"; exit 0; }
