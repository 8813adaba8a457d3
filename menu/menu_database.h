// The game database as the menu reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "menu/menu_game.h"
#include "rom_scan/owned_games.h"
#include "update/records/records.h"

namespace bramble {

// The whole records of system/msx.bin as the menu holds them, read once: the
// bytes of the file and nothing per game, so the menu takes the database's
// size and little more, however many games it holds.
class MenuDatabase {
 public:
  MenuDatabase() = default;
  // The whole records of `bytes`; a partial record at the end is passed over.
  explicit MenuDatabase(std::string bytes);
  // The database's file; an absent one is an empty database (the menu does
  // not create it). Any other failure to read it is thrown.
  static MenuDatabase Read(FileSystem& files);

  std::size_t size() const { return bytes_.size() / kGameRecordSize; }
  std::string_view Key(std::size_t i) const { return Record(i).substr(0, kKeySize); }
  // Trailing blanks removed.
  std::string_view Title(std::size_t i) const;
  // The 48 bytes as stored.
  std::string_view TitleField(std::size_t i) const { return Record(i).substr(kTitleOffset, kTitleSize); }
  std::string_view Settings(std::size_t i) const { return Record(i).substr(kTitleOffset + kTitleSize); }

 private:
  std::string_view Record(std::size_t i) const {
    return std::string_view(bytes_).substr(i * kGameRecordSize, kGameRecordSize);
  }
  std::string bytes_;
};

// The games of system/msx.bin in file order; an absent database is an empty
// list, and a partial record at the end is passed over.
std::vector<MenuGame> ReadMenuGames(FileSystem& files);

// The game of a ROM the database lacks: its key the SHA1, padded with blanks
// to 64 like the keys of the demo data; its title the file name (the
// member's for a zip) without its extension, "_" as a blank, in code page
// 437; its settings "C00" for a ColecoVision cartridge (.col), else "000".
MenuGame UnknownGame(const UnknownRom& rom);

}  // namespace bramble
