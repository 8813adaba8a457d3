// The disk lists of roms/: an .m3u file (or an .m3u member of a zip) names
// the disk images of one game, a line each, in the order they are played.
//
//   Quest.m3u:  # my copy        roms/Quest.m3u is one game, "Quest", that
//               Quest-A.dsk      starts with roms/Quest-A.dsk in drive A and
//               disks/Quest-B.dsk  changes to roms/disks/Quest-B.dsk.
//
// Blank lines and "#" lines are passed over, a CR before the LF too. A
// line names a file relative to the list's own folder (or its folder inside
// the zip); one that is absolute or leads out of that folder is not
// followed. The images listed are no games of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_scan/owned_games.h"
#include "rom_scan/skipped_files.h"

namespace bramble {

// The most of a list that is read: no list of disks comes near it.
inline constexpr std::uint64_t kLongestDiskList = 64 * 1024;

// The lines that name files, as they stand (a UTF-8 byte-order mark at the
// start passed over).
std::vector<std::string> DiskListLines(std::string_view text);

// The name LINE stands for in the list named LIST (a path under roms/, or a
// member's name inside a zip): the list's folder and the line's parts, "."
// and empty parts left out; nothing for a line that starts with "/" or
// whose ".." leads out of the list's folder.
std::optional<std::string> ListedName(std::string_view list, std::string_view line);

// The game a list gives: its first disk is `first`, a ROM the database lacks
// (an index into OwnedGames::unknown) or a game of the database (its index
// among the keys), the others after it in the list's order.
struct ListedGame {
  UnknownRom list;  // the .m3u: its name titles a game the database lacks
  bool first_known = false;
  std::size_t first = 0;
  std::vector<OwnedRom> more;
};

struct DiskLists {
  std::vector<ListedGame> games;
  // The ROMs the database lacks that a list names (indexes into
  // OwnedGames::unknown, ascending, each once): no games of their own.
  std::vector<std::size_t> listed;
  // What a list names that is not followed, not found or no disk image,
  // and the lists that give no game, with why.
  std::vector<SkippedFile> skipped;
};

// The lists of OWNED read (READ gives a list's text, nothing when it cannot
// be read) and matched with the images found.
DiskLists MatchDiskLists(const OwnedGames& owned,
                         const std::function<std::optional<std::string>(const OwnedRom&)>& read);

// The same with the lists read from roms/: a plain file through FILES, a
// zip's member from the archive.
DiskLists ReadDiskLists(FileSystem& files, const OwnedGames& owned);

}  // namespace bramble
