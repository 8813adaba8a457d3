#!/bin/bash
# The demo menu's peak resident memory, measured on the real program in a
# tmux pane of 80x25: a front-end directory with a database of GAMES games
# (random titles, keys that are SHA1s) and an empty roms/, the menu started
# under /usr/bin/time, Esc pressed once the list shows. Each size is run
# twice: without the menu's caches, and with those the first run left.
#
#   bash bench/menu_memory.sh BUILD [GAMES...]     (default 0 6275 1000000)
#
# Prints one line a run: games, database bytes, cold or warm, peak resident
# kilobytes.
set -eu

build=$(cd "$1" && pwd)
shift
sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(0 6275 1000000)
work=$(mktemp -d)
socket="menu-memory-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

make_database() {
  python3 - "$1" "$2" <<'EOF'
import hashlib, random, sys
games, path = int(sys.argv[1]), sys.argv[2]
random.seed(1)
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghij"
with open(path, "wb") as out:
    for n in range(games):
        key = hashlib.sha1(str(n).encode()).hexdigest().ljust(64)
        title = "".join(random.choice(letters) for _ in range(random.randint(5, 40))).ljust(48)
        out.write(key.encode() + title.encode() + b"210")
EOF
}

measure() {
  local dir=$1 rss=$1/rss
  rm -f "$rss"
  tmux -L "$socket" new-session -d -s m -x 80 -y 25 \
    "cd '$dir' && /usr/bin/time -f %M -o '$rss' '$build/menu/loader.exe'"
  for _ in $(seq 1200); do
    tmux -L "$socket" capture-pane -p -t m 2>/dev/null | grep -q "Esc exit" && break
    sleep 0.1
  done
  tmux -L "$socket" send-keys -t m F10
  for _ in $(seq 100); do [ -s "$rss" ] && break; sleep 0.1; done
  tmux -L "$socket" kill-server 2>/dev/null || true
  cat "$rss"
}

for games in "${sizes[@]}"; do
  dir=$work/front-end-$games
  mkdir -p "$dir/system" "$dir/update" "$dir/roms"
  make_database "$games" "$dir/system/msx.bin"
  bytes=$(wc -c <"$dir/system/msx.bin")
  echo "$games games, $bytes bytes, cold: $(measure "$dir") KB"
  echo "$games games, $bytes bytes, warm: $(measure "$dir") KB"
done
