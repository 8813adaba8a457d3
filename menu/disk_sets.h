// The games of the ROMs the database lacks, the disks of a set put together:
// "Quest (Disk 1 of 3).dsk", "Quest (Disk 2 of 3).dsk" and "Quest (Disk 3 of
// 3).dsk" in one folder (or one zip) are one game, "Quest", that starts with
// disk 1 in drive A and has the others to change to.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_database.h"
#include "menu/menu_game.h"
#include "rom_scan/owned_games.h"

namespace bramble {

// A game for each unknown ROM, except that the disks of a set (see
// DiskSetOf) in one folder, or in one folder of one zip, are one game: its
// ROM the disk of the lowest number, its other disks after it in the order of
// their numbers, its title the set's name. In the order of the first ROM of
// each game.
std::vector<MenuGame> UnknownGames(const std::vector<UnknownRom>& roms);

// What names an unknown ROM, as views: its file's folder and name in it,
// and the member's name (empty for a plain file).
struct UnknownRomNames {
  std::string_view folder;
  std::string_view file;
  std::string_view member;
};

// The same games as numbers of the `count` unknown ROMs: the ROM each starts
// with, and for a set the other disks in the order of their numbers (no
// room taken for a game of one ROM).
struct UnknownGameRoms {
  std::size_t first;
  std::vector<std::size_t> more;
};
// The ROMs of LEAVE_OUT (indexes, ascending: those of the disk lists) are
// in no game.
std::vector<UnknownGameRoms> GroupUnknownRoms(std::size_t count,
                                              const std::function<UnknownRomNames(std::size_t)>& names_of,
                                              std::span<const std::size_t> leave_out = {});

// The ROM that names a set's game: its first disk, its file named as the set
// ("Quest (Disk 1 of 3).dsk" as "Quest").
UnknownRom NamedAsItsSet(const UnknownRom& first);
// The title of the game of a ROM of this name (the member's, else the
// file's), as the first of a set when `of_set`.
std::string UnknownTitle(std::string_view name, bool of_set);

// The game of unknown ROM `first` with the other disks `more` of its set.
MenuGame UnknownGameOf(const std::function<UnknownRom(std::size_t)>& rom_at, std::size_t first,
                       std::span<const std::size_t> more);

}  // namespace bramble
