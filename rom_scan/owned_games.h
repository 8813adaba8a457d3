// Which games of the database the user has: the ROM scan matched against the
// keys, with the menu's caches under system/ kept up to date on the way.
//   system/roms.bin  the latest scan of roms/
//   system/roms.old  the scan before it, used when roms.bin cannot be
//   system/load.bin  the list as loaded: the ROM found for each game of the
//                    database it was made for
// The update utility resets them after a change (load.bin deleted, the other
// two emptied); any of them missing, damaged or of another format is made
// again from the folder, never trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/front_end_names.h"
#include "rom_scan/rom_scan.h"
#include "rom_scan/skipped_files.h"

namespace bramble {

// Where a game's ROM is: a file, or one member of a zip (by its index in
// the archive, since two members may bear one name).
struct OwnedRom {
  std::string path;
  std::string member;
  std::uint32_t index = 0;
  friend bool operator==(const OwnedRom&, const OwnedRom&) = default;
};

// What the menu learnt about its caches on the way, for the curious and for tests.
struct OwnedGamesReport {
  bool scan_cache_used = false;   // earlier scan taken from roms.bin or roms.old
  bool loaded_list_used = false;  // load.bin matched the database and the scan
  ScanCounts counts;
};

// A ROM under roms/ whose SHA1 is no key of the database: a game of its own.
struct UnknownRom {
  OwnedRom rom;
  std::string sha1;  // 40 hex digits, lower case
  friend bool operator==(const UnknownRom&, const UnknownRom&) = default;
};

// The record fields of a ROM the database lacks: its key the SHA1, padded
// with blanks to 64 like the keys of the demo data; its title the file name
// (the member's for a zip) without its extension, "_" as a blank, in code
// page 437, cut to the title's width and trailing blanks removed; its
// settings "C00" for a ColecoVision cartridge (.col), "200" for a disk
// image, else "000".
struct UnknownRomFields {
  std::string key;
  std::string title;
  std::string settings;
};
UnknownRomFields FieldsOfUnknownRom(const UnknownRom& rom);
// The same of the ROM's name (the member's for a zip, else the file's) and
// its SHA1 in hex; the title alone.
UnknownRomFields FieldsOfUnknownRom(std::string_view name, std::string_view sha1);
std::string UnknownRomTitle(std::string_view name);

// The games the user has and the ROMs the database lacks, as numbers of the
// images of the scan they were found in (no strings of their own: a ROM is
// put together as a value when it is asked for).
struct OwnedGames {
  RomScan scan;
  // The games of the keys the user has: the key's index among the keys and
  // the image of its ROM, in the order of the keys; a game the user lacks is
  // not there, so a large database costs nothing here.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> owned;
  // The images no key matches, one for each SHA1: the plain files in path
  // order, then the archive members in path order.
  std::vector<std::uint32_t> unknown;
  // The files of roms/ passed over, with why, in path order.
  std::vector<SkippedFile> skipped;
  // The disk lists (.m3u files and members), in path order: neither games
  // nor among `unknown`, for the menu to read.
  std::vector<std::uint32_t> disk_lists;

  // Where image `image` of the scan is, and its name (the member's for a
  // zip, else the file's name in its folder).
  OwnedRom RomAt(std::size_t image) const;
  std::string_view NameOf(std::size_t image) const;
  // Whether game `index` of the keys is the user's, and its ROM, or nothing.
  bool Owns(std::size_t index) const;
  std::optional<OwnedRom> RomOf(std::size_t index) const;
  // unknown[u] as a value; all of them so.
  UnknownRom Unknown(std::size_t u) const;
  std::vector<UnknownRom> UnknownRoms() const;
  // The disk lists as values.
  std::vector<UnknownRom> DiskListRoms() const;
};

// The keys to match, read where they lie: the 64-byte key of game i.
class KeyList {
 public:
  virtual ~KeyList() = default;
  virtual std::size_t size() const = 0;
  virtual std::string_view at(std::size_t i) const = 0;
};

// The user's ROMs matched against `keys` (the 64-byte keys in database
// order). A key matches a ROM when, without its trailing blanks, it is the
// ROM's SHA1 in hex (either letter case). Of several ROMs with one SHA1 the
// first in path order counts, a plain file before an archive member.
// The watcher hears how the scan of roms/ goes and may stop it: the games
// are then matched against what the scan had found so far.
OwnedGames FindOwnedGames(FileSystem& files, const KeyList& keys, OwnedGamesReport* report = nullptr,
                          ScanWatcher* watcher = nullptr);
OwnedGames FindOwnedGames(FileSystem& files, const std::vector<std::string>& keys,
                          OwnedGamesReport* report = nullptr, ScanWatcher* watcher = nullptr);

}  // namespace bramble
