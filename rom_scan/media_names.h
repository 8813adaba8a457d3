// What kind of medium a file of roms/ is, by its name, and which disk of a
// set it is.
//
//   MediaOfName("Game.dsk") == RomMedia::kDisk
//   DiskSetOf("Quest (Disk 2 of 3).dsk") == DiskSetPart{"Quest.dsk", 2}
//   DiskSetOf("Quest - Side B.dsk")      == DiskSetPart{"Quest.dsk", 2}
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bramble {

enum class RomMedia { kCartridge, kDisk, kTape };

// A disk image (.dsk, .di1, .di2), a tape (.cas, .wav), else a cartridge;
// case ignored.
RomMedia MediaOfName(std::string_view name);

// One disk of a set: the set's name (the file name without what says which
// disk it is, its ending kept) and the disk's number from 1 ("Side A" is 1,
// "Side B" 2).
struct DiskSetPart {
  std::string set_name;
  int number = 0;
  friend bool operator==(const DiskSetPart&, const DiskSetPart&) = default;
};

// The part a disk image's file name says it is: a name that ends (before
// its ending) in "Disk N", "Disk N of M", "Disk N/M", "Side A" or "Side N",
// bare or in "()" or "[]", case ignored, separated from the rest by a blank,
// "_", "-" or a bracket. Nothing for any other name, or any other medium.
std::optional<DiskSetPart> DiskSetOf(std::string_view file_name);

// A list of the disks of one game: ".m3u", case ignored.
bool IsDiskListName(std::string_view name);

}  // namespace bramble
