// An update file that brings the ROMs under roms/ that the database lacks
// into it for good: `make_demo_data --roms DIR` writes it as
// update/update.dat, and "update 2" adds the games.
#pragma once

#include <vector>

#include "common/file_system.h"
#include "update/records/records.h"

namespace bramble {

// A game for each ROM under roms/ whose SHA1 is no key of system/msx.bin,
// as the menu shows it (key, title from the file name, settings), in the
// update utility's title order; then one game of the database whose title
// carries the format mark ("Konami..."), unchanged, so that the file passes
// the format check and the update changes nothing else. Empty when the
// folder holds no such ROM. Throws DemoDataError when the database holds no
// game with the format mark.
std::vector<GameRecord> UpdateFileForUnknownRoms(FileSystem& files);

}  // namespace bramble
