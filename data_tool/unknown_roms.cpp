#include "data_tool/unknown_roms.h"

#include <algorithm>
#include <string>

#include "data_tool/demo_data.h"
#include "menu/menu.h"
#include "rom_scan/owned_games.h"

namespace bramble {

std::vector<GameRecord> UpdateFileForUnknownRoms(FileSystem& files) {
  const std::vector<MenuGame> database = ReadMenuGames(files);
  std::vector<std::string> keys;
  keys.reserve(database.size());
  for (const MenuGame& game : database) keys.push_back(game.key);
  const OwnedGames owned = FindOwnedGames(files, keys);
  std::vector<GameRecord> records;
  for (const UnknownRom& rom : owned.unknown) {
    const MenuGame game = UnknownGame(rom);
    records.push_back(GameRecord::From(game.key, FitField(game.title, kTitleSize), game.settings));
  }
  if (records.empty()) return records;
  SortByTitle(records);
  const auto mark = std::find_if(database.begin(), database.end(), [](const MenuGame& game) {
    return HasFormatMark(GameRecord::From(game.key, FitField(game.title, kTitleSize), "000").span());
  });
  if (mark == database.end()) {
    throw DemoDataError(
        "no game of system/msx.bin has a title beginning with \"Konami\", which an update file "
        "needs to pass the format check");
  }
  // The game as it is stored: the title with its trailing blanks as well.
  std::unique_ptr<File> file = files.Open(kDatabasePath, OpenMode::Read);
  const auto index = static_cast<std::uint64_t>(mark - database.begin());
  records.push_back(ReadRecordAs<GameRecord>(*file, index + 1));
  file->Close();
  return records;
}

}  // namespace bramble
