#!/bin/bash
# What the menu says of the files of roms/, in a real terminal: the details
# line names a file as it is, characters beyond code page 437 included, and
# marks a cut; files that give no game (an archive that is none, an empty
# file) are counted on the status line, and F8 lists them with why until the
# next key, which does nothing else.
E2E_SPEED=1
. "$(dirname "$0")/lib.sh"
e2e_init "$1"

good=$(head -c 32768 /dev/urandom | tee "$fixtures/good.rom" | sha1sum | cut -c1-40)
e2e_game "$good" "Good Game" 000 >"$E2E_DIR/$db"
printf 'loader\r\n' >"$E2E_DIR/$ini"
mkdir -p "$E2E_DIR/roms"
long=$(printf 'k%.0s' $(seq 60))
cp "$fixtures/good.rom" "$E2E_DIR/roms/Ōkami Жар-птица $long.rom"
printf 'PK but no archive' >"$E2E_DIR/roms/broken.zip"
: >"$E2E_DIR/roms/empty.rom"

e2e_start ./loader.exe
e2e_wait_text "Enter play" 20
e2e_expect_row 24 " 1 of 1 game  2 files skipped: F8                                           1/1"
shown=" openMSX's default machine · roms/Ōkami Жар-птица $long.rom"
e2e_expect_row 2 "${shown:0:78}»"
e2e_keys F8
e2e_wait_row 3 " Files of roms/ that give no game (any key: back to the list):"
e2e_expect_row 4 " roms/broken.zip: not a zip archive that can be read"
e2e_expect_row 5 " roms/empty.rom: smaller than 16 bytes, too small for a ROM"
# Esc takes the list away and leaves the menu running.
e2e_keys Escape
e2e_wait_row 3 " ►√ Good Game"
e2e_ended && e2e_fail "Esc on the list of skipped files ended the menu"
e2e_keys F10
e2e_expect_exit 0
e2e_pass
