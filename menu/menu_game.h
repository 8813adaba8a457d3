// A game as the menu shows it, put together from the database, the scan of
// roms/ and system/dumps.bin; and the file that hands the chosen one to
// msx.bat.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rom_scan/dump_details.h"
#include "rom_scan/owned_games.h"

namespace bramble {

// The game chosen for msx.bat (kChosenGamePath), written before "msx": seven
// text lines, each ended by LF:
//   1. the key with its trailing blanks removed (for the demo data and for a
//      ROM the database lacks, the ROM's SHA1 in lower-case hex), in UTF-8;
//   2. the title, trailing blanks removed, in UTF-8;
//   3. the ROM file, under roms/;
//   4. the member inside it when it is a zip, else empty;
//   5. the three settings characters as stored ("C00" or "000" for a ROM the
//      database lacks).
//   6. the member's index in its zip (libzip's, in decimal), empty for a
//      plain file: two members may bear one name;
//   7. the SHA1 of the ROM the game was matched by, 40 lower-case hex
//      digits (empty for a key that is no SHA1), which msx.bat checks the
//      ROM against before openMSX is handed it.
// Lines 6 and 7 came last, so a reader of the first five still reads them.
//      database lacks);
//   and, only when the game is to go on from its saved state (F5), a line
//   "continue" after them.
// Lines 3 to 5 have every control byte and "\" written as "\0" and three
// octal digits (what the shell's printf %b reads back). Lines of a word
// and a blank follow, each read by its word (a reader skips lines it does
// not know), none of them for a cartridge with no machine chosen:
//   media WORD        "cartridge", "disk" or "tape", from the ROM's name;
//   machine NAME      the openMSX machine chosen from what starts here,
//   extension NAME    and the disk interface to add to it, if any (neither
//                     when nothing is known of openMSX: msx.bat then takes
//                     the machine the settings name);
//   disk PATH\tMEMBER one line for each further disk of a set, in order,
//                     written as lines 3 and 4, a tab between them.
// The names are written as the file names are. The highlighted game
// and whether only the user's games are shown are kept across runs of the
// menu in kMenuPlacePath.

struct MenuGame {
  std::string key;                     // the 64 bytes as stored
  std::string title;                   // trailing blanks removed, code page 437
  std::optional<OwnedRom> rom;         // where the user's ROM of it is
  std::string tag;                     // shown after a title that more games carry
  std::string settings;                // the 3 bytes as stored
  bool unknown = false;                // a ROM under roms/ that the database lacks
  std::optional<DumpDetails> details;  // what system/dumps.bin says of its ROM
  std::vector<OwnedRom> more_disks;    // the other disks of its set, in order, after `rom`
  std::string mapper;                  // the mapper kept for its ROM, or empty for openMSX's own choice
  friend bool operator==(const MenuGame&, const MenuGame&) = default;
};

}  // namespace bramble
