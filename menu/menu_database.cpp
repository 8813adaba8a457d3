/*
 * Keeps the database as one block of records of equal size and cuts views out of it by offset when
 * asked. Read fills the block from the file, ReadMenuGames goes through it to make a game of each
 * record, and UnknownGame makes one for a ROM that has no record.
 */
#include "menu/menu_database.h"

#include <memory>
#include <string>
#include <utility>

#include "common/failure.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {

MenuDatabase::MenuDatabase(std::string bytes) : bytes_(std::move(bytes)) {
  bytes_.resize(WholeRecordCount(bytes_.size(), kGameRecordSize) * kGameRecordSize);
}

MenuDatabase MenuDatabase::Read(FileSystem& files) {
  // Read, not mapped: the bytes are held here once, and a mapping read
  // through would hold the file's pages besides them.
  const std::unique_ptr<Folder> system = files.OpenFolder(kSystemDirectory);
  std::unique_ptr<File> file;
  try {
    // sizeof counts the zero that ends the directory's name, which makes up for the slash:
    // "system" gives 7, so "system/msx.bin" becomes "msx.bin".
    file = system->OpenToRead(std::string(std::string_view(kDatabasePath).substr(sizeof kSystemDirectory)));
  } catch (const Failure& failure) {
    // No database yet: nothing to list, and the menu does not create one.
    if (failure.text() == ErrorText::FileNotFound) return {};
    throw;
  }
  // A partial record at the end is left out of the count, so its bytes are never read.
  const std::uint64_t count = WholeRecordCount(file->Length(), kGameRecordSize);
  std::string bytes(static_cast<std::size_t>(count * kGameRecordSize), '\0');
  file->ReadAt(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  file->Close();
  return MenuDatabase(std::move(bytes));
}

// The view points into bytes_ and must not outlive the database; a field of blanks alone gives an
// empty title.
std::string_view MenuDatabase::Title(std::size_t i) const {
  std::string_view title = Record(i).substr(kTitleOffset, kTitleSize);
  const std::size_t last = title.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : title.substr(0, last + 1);
}

std::vector<MenuGame> ReadMenuGames(FileSystem& files) {
  const MenuDatabase database = MenuDatabase::Read(files);
  std::vector<MenuGame> games;
  games.reserve(database.size());
  for (std::size_t i = 0; i < database.size(); ++i) {
    MenuGame& game = games.emplace_back();
    game.key = database.Key(i);
    game.title = database.Title(i);
    game.settings = database.Settings(i);
  }
  return games;
}

MenuGame UnknownGame(const UnknownRom& rom) {
  UnknownRomFields fields = FieldsOfUnknownRom(rom);
  MenuGame game;
  game.key = std::move(fields.key);
  game.title = std::move(fields.title);
  game.rom = rom.rom;
  game.settings = std::move(fields.settings);
  // As rom is set too, DrawList marks the game with a yellow "+" in place of the owned mark.
  game.unknown = true;
  return game;
}

}  // namespace bramble
