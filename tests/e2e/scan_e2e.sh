#!/bin/bash
# The menu's look through roms/ in a real terminal, at the real clock, with
# what once hung it for good: a zip of 5,000 central-directory entries that all
# point at one member of 60 MiB, and roms/x.rom a link to /proc/self/pagemap
# (0 bytes by its status, 256 GiB by reading). The menu comes up at once and
# lists the game of the one good ROM. Then a folder that takes seconds to
# read: after half a second the screen shows how far the scan has come, Esc
# stops it and shows the menu, and the next start goes on from there.
E2E_SPEED=1
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

# zips.py OUT ARCHIVES ENTRIES SHARED: ARCHIVES zip files named OUT-N.zip,
# each with ENTRIES central-directory entries for members of 60 MiB of zeros
# (deflated); with SHARED all entries point at one local header, otherwise
# each has a member of its own.
cat >"$E2E_WORK/zips.py" <<'EOF'
import struct, sys, zlib
out, archives, entries, shared = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
size = 60 << 20
packer = zlib.compressobj(9, zlib.DEFLATED, -15)
data = packer.compress(bytes(size)) + packer.flush()
crc = zlib.crc32(bytes(size))
def local(name):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), size, len(name), 0) + name + data
for a in range(archives):
    body, central = b"", b""
    for n in range(entries):
        name = b"x%05d.rom" % n
        if not shared or n == 0:
            at = len(body)
            body += local(name)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(data), size,
                               len(name), 0, 0, 0, 0, 0, at) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, len(central), len(body), 0)
    with open("%s-%d.zip" % (out, a), "wb") as f:
        f.write(body + central + end)
EOF

good=$(head -c 32768 /dev/urandom | tee "$fixtures/good.rom" | sha1sum | cut -c1-40)
e2e_game "$good" "Good Game" 000 >"$E2E_DIR/$db"
printf 'loader\r\n' >"$E2E_DIR/$ini"
mkdir -p "$E2E_DIR/roms"
cp "$fixtures/good.rom" "$E2E_DIR/roms/good.rom"
ln -s /proc/self/pagemap "$E2E_DIR/roms/x.rom"
python3 "$E2E_WORK/zips.py" "$E2E_DIR/roms/hostile" 1 5000 1 || e2e_fail "cannot make the hostile zip"
size=$(wc -c <"$E2E_DIR/roms/hostile-0.zip")
[ "$size" -lt 600000 ] || e2e_fail "the hostile zip is $size bytes, not a small one"

# The hostile folder: the menu is there within seconds, the good ROM's game
# marked as the user's.
started=$SECONDS
e2e_start ./loader.exe
e2e_wait_text "Esc exit" 20
e2e_log "menu up after $((SECONDS - started)) s beside the hostile zip and the pagemap link"
e2e_shows " ►√ Good Game" || e2e_fail "the good ROM's game is not marked: $(e2e_screen)"
e2e_keys F10
e2e_expect_exit 0
e2e_expect_file "$ini" 'exit\r\n'

# A folder of 48 archives, each four members of 60 MiB: seconds of
# inflating. The progress shows, Esc stops the scan and the menu comes.
rm -f "$E2E_DIR/roms/hostile-0.zip" "$E2E_DIR/roms/x.rom" "$E2E_DIR"/system/roms.* "$E2E_DIR/system/load.bin"
mkdir -p "$E2E_DIR/roms/slow"
python3 "$E2E_WORK/zips.py" "$E2E_DIR/roms/slow/big" 48 4 0 || e2e_fail "cannot make the slow zips"
printf 'loader\r\n' >"$E2E_DIR/$ini"
e2e_start ./loader.exe
e2e_wait_text " files read, " 20
e2e_shows "in roms/slow/" || e2e_fail "the folder is not shown: $(e2e_screen)"
e2e_shows "Esc shows the games found so far." || e2e_fail "the key is not shown: $(e2e_screen)"
e2e_gone "Esc exit" || e2e_fail "the menu came before the scan was stopped"
pressed=$SECONDS
e2e_keys Escape
e2e_wait_text "Esc exit" 5
e2e_log "menu up $((SECONDS - pressed)) s after Esc"
e2e_shows " ►√ Good Game" || e2e_fail "the good ROM's game is not marked after Esc: $(e2e_screen)"
e2e_expect_file "$ini" 'loader\r\n'
e2e_keys F10
e2e_expect_exit 0
e2e_expect_terminal_restored

# What the stopped scan knew is kept: the next start reads only the rest.
[ -s "$E2E_DIR/system/roms.bin" ] || e2e_fail "the stopped scan left no roms.bin"
e2e_start ./loader.exe
e2e_wait_text " files read, " 20
pressed=$SECONDS
e2e_keys C-c
e2e_wait_within 5 e2e_shows "Esc exit"
e2e_log "menu up $((SECONDS - pressed)) s after Ctrl-C"
e2e_keys F10
e2e_expect_exit 0
e2e_pass
