#!/bin/bash
# The demo menu's start beside the system's tools that do the same work, in
# interleaved rounds, medians printed. Each figure is a whole process timed
# from outside (start to end), the menu's being `menu_figures start`: the
# whole menu up to its first picture and out by F10, without a terminal.
#
#   bash bench/menu_figures.sh BUILD [ROUNDS]     (default 5 rounds)
#   BEFORE=OTHER_BUILD bash bench/menu_figures.sh BUILD [ROUNDS]
#       each menu run made with OTHER_BUILD's menu_figures too, by turns,
#       and its medians printed beside ("before")
#
# - A database of 100 MB and of 400 MB (0.87 and 3.48 million games, titles
#   of words, in no order) and an empty roms/: the menu against
#   `LC_ALL=C sort` of its titles, a line each; both pinned to one processor
#   (CPU, default 3), since sort works on one and the menu's order too. The
#   100 MB database in the update's order beside them.
# - roms/ of 10,000 and 50,000 ROMs (bench/rom_folder.h) and a database of
#   6,275 games, on all processors: the cold start (no caches: every ROM read
#   and hashed) against
#     find roms -type f -print0 | xargs -0 -P$(nproc) -n 64 openssl sha1
#   and the warm start (the caches of the last start) against
#     find roms -printf '%p %s %T@\n'
#   with the menu's peak resident memory, and that of the menu with an empty
#   roms/ and database.
# All files are in the page cache for every run (each set is read once first).
set -eu

build=$(cd "$1" && pwd)
rounds=${2:-5}
cpu=${CPU:-3}
figures=$build/bench/menu_figures
if [ ! -x "$figures" ] || [ ! -x "$build/bench/run_figures" ]; then
  echo "build menu_figures and run_figures first" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results
: >"$results"

echo "making the files in $work ..." >&2
"$figures" database "$work/empty" 0
"$figures" database "$work/db100" 100
"$figures" database "$work/db400" 400
"$figures" database "$work/sorted100" 100 sorted
"$build/bench/run_figures" roms "$work/r10k" 10000
"$build/bench/run_figures" roms "$work/r50k" 50000
cat "$work"/*/system/msx.bin "$work"/*/titles.txt >/dev/null
find "$work"/r10k/roms "$work"/r50k/roms -type f -exec cat {} + >/dev/null

now() { date +%s.%N; }
# record NAME SECONDS [KILOBYTES]
record() { echo "$*" >>"$results"; }

# The menu's start in DIR, timed from outside; its own line gives the peak.
# pin: on one processor; cold: the caches removed first.
# Each build keeps its own caches of DIR (a build's formats may differ from
# another's, whose caches it would refuse and make anew): put back before its
# run, kept after it, outside the time.
run_menu() {
  local name=$1 program=$2 dir=$3 how=$4 start end line keep file
  keep=$dir/caches-$(echo "$program" | cksum | cut -d' ' -f1)
  mkdir -p "$keep"
  forget "$dir"
  for file in "$keep"/*; do [ -e "$file" ] && cp -p "$file" "$dir/system/"; done
  [ "$how" = cold ] && forget "$dir"
  start=$(now)
  if [ "$how" = pin ]; then line=$(taskset -c "$cpu" "$program" start "$dir"); else line=$("$program" start "$dir"); fi
  end=$(now)
  record "$name" "$(echo "$end - $start" | bc)" "${line#* }"
  rm -f "$keep"/*
  for file in roms.bin roms.old load.bin; do
    [ -e "$dir/system/$file" ] && cp -p "$dir/system/$file" "$keep/"
  done
  return 0
}
menu() {
  run_menu "$1" "$figures" "$2" "$3"
  if [ -n "${BEFORE:-}" ]; then run_menu "before-$1" "$BEFORE/bench/menu_figures" "$2" "$3"; fi
}

tool() {
  local name=$1 start end
  shift
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  record "$name" "$(echo "$end - $start" | bc)"
}

forget() { rm -f "$1"/system/roms.bin "$1"/system/roms.old "$1"/system/load.bin; }

for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  menu empty "$work/empty" free
  for db in db100 db400 sorted100; do
    menu "menu-$db" "$work/$db" pin
    tool "sort-$db" env LC_ALL=C taskset -c "$cpu" sort "$work/$db/titles.txt"
  done
  for set in r10k r50k; do
    menu "cold-$set" "$work/$set" cold
    tool "sha1-$set" bash -c "cd '$work/$set' && find roms -type f -print0 | xargs -0 -P\$(nproc) -n 64 openssl sha1"
    menu "warm-$set" "$work/$set" free
    tool "find-$set" bash -c "cd '$work/$set' && find roms -printf '%p %s %T@\n'"
  done
done

median() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$results" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
mb() { echo "scale=1; $1 / 1024" | bc; }

echo
echo "Medians of $rounds rounds (seconds; peak resident MB)"
echo
tables() {
  local p=$1
  echo "| Database | Menu start | LC_ALL=C sort | Ratio | Menu's peak |"
  echo "|---|---|---|---|---|"
  for db in db100 db400 sorted100; do
    m=$(median "${p}menu-$db" 2)
    s=$(median "sort-$db" 2)
    echo "| $db | $m | $s | $(ratio "$m" "$s") | $(mb "$(median "${p}menu-$db" 3)") |"
  done
  echo
  empty=$(median "${p}empty" 3)
  echo "Empty menu: $(median "${p}empty" 2) s, $(mb "$empty") MB"
  echo
  echo "| ROMs | Cold start | openssl sha1 | Ratio | Peak | Warm start | find -printf | Ratio | Peak | Warm peak above empty |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  for set in r10k r50k; do
    c=$(median "${p}cold-$set" 2)
    o=$(median "sha1-$set" 2)
    w=$(median "${p}warm-$set" 2)
    f=$(median "find-$set" 2)
    cp=$(median "${p}cold-$set" 3)
    wp=$(median "${p}warm-$set" 3)
    echo "| $set | $c | $o | $(ratio "$c" "$o") | $(mb "$cp") | $w | $f | $(ratio "$w" "$f") | $(mb "$wp") | $(mb $((wp - empty))) |"
  done
}
tables ""
if [ -n "${BEFORE:-}" ]; then
  echo
  echo "Before ($BEFORE):"
  echo
  tables before-
fi
