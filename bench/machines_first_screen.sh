#!/bin/bash
# The menu's first screen while openMSX is asked which machines start here:
# the real loader.exe in a tmux pane of 80x25, a front-end directory with a
# database of 6,275 games and roms/ of ROMS files (run_figures roms), the
# seconds from the start to the list shown ("Esc exit"), polled every 10 ms.
# Three cases, each with the menu's scan caches of an earlier start:
#   none     openMSX not in PATH: nothing to ask
#   cached   openMSX's folders as the cache of the last start found them
#   50-new   50 new machine configurations in openMSX's user folder and no
#            cache: every configuration of openMSX asked again, in the
#            background, while the menu starts
#
#   bash bench/machines_first_screen.sh BUILD [ROMS] [ROUNDS]   (default 10000 5)
#
# Prints one line a case: the median and the slowest of the rounds, in seconds.
set -eu

build=$(cd "$1" && pwd)
roms=${2:-10000}
rounds=${3:-5}
work=$(mktemp -d)
socket="machines-first-screen-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

dir=$work/front-end
home=$work/home
mkdir -p "$dir/system" "$dir/update" "$home/.openMSX/share/machines"
"$build/bench/run_figures" roms "$dir" "$roms" >/dev/null
cbios=$(dirname "$(command -v openmsx)")/../share/openmsx/machines/C-BIOS_MSX2.xml
[ -f "$cbios" ] || cbios=/usr/share/openmsx/machines/C-BIOS_MSX2.xml
no_openmsx=$work/no-openmsx
mkdir -p "$no_openmsx"

# first_screen PATH: seconds from the menu's start to its list on the screen.
first_screen() {
  local start end
  tmux -L "$socket" kill-server 2>/dev/null || true
  start=$(date +%s.%N)
  tmux -L "$socket" new-session -d -s m -x 80 -y 25 \
    "cd '$dir' && env -u OPENMSX_USER_DATA -u OPENMSX_HOME -u OPENMSX_SYSTEM_DATA HOME='$home' PATH='$1' '$build/menu/loader.exe'"
  for _ in $(seq 6000); do
    tmux -L "$socket" capture-pane -p -t m 2>/dev/null | grep -q "Esc exit" && break
    sleep 0.01
  done
  end=$(date +%s.%N)
  tmux -L "$socket" send-keys -t m Escape
  sleep 0.2
  tmux -L "$socket" kill-server 2>/dev/null || true
  echo "$end - $start" | bc -l
}

# figures NAME SETUP PATH: SETUP before each round, then the menu's start.
figures() {
  local name=$1 setup=$2 path=$3 times=()
  for _ in $(seq "$rounds"); do
    $setup
    times+=("$(first_screen "$path")")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v name="$name" '
    { t[NR] = $1 } END { printf "%-7s median %.3f s, slowest %.3f s (%d rounds)\n", name, t[int((NR + 1) / 2)], t[NR], NR }'
}

nothing() { :; }
fifty_new() {
  rm -f "$dir/system/machines.txt" "$home/.openMSX/share/machines/"*.xml
  for n in $(seq -w 1 50); do cp "$cbios" "$home/.openMSX/share/machines/Bench_$n.xml"; done
}

# The scan caches first, and the machines' cache of these folders.
first_screen "$PATH" >/dev/null
env -u OPENMSX_USER_DATA -u OPENMSX_HOME -u OPENMSX_SYSTEM_DATA HOME="$home" \
  "$build/machines/installed_machines" --cache "$dir/system/machines.txt" >/dev/null
figures none nothing "$no_openmsx:/usr/bin:/bin"
figures cached nothing "$PATH"
figures 50-new fifty_new "$PATH"
