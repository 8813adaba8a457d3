#include "data_tool/unknown_roms.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/failure.h"
#include "data_tool/demo_data.h"
#include "rom_scan/owned_games.h"

namespace bramble {
namespace {

// The whole records of system/msx.bin as stored; none when there is no
// database yet. Any other failure to read it is thrown.
std::vector<GameRecord> DatabaseRecords(FileSystem& files) {
  std::unique_ptr<File> file;
  try {
    file = files.Open(kDatabasePath, OpenMode::Read);
  } catch (const Failure& failure) {
    if (failure.text() == ErrorText::FileNotFound) return {};
    throw;
  }
  const std::uint64_t count = WholeRecordCount(file->Length(), kGameRecordSize);
  std::vector<GameRecord> records;
  records.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t n = 1; n <= count; ++n) records.push_back(ReadRecordAs<GameRecord>(*file, n));
  file->Close();
  return records;
}

}  // namespace

std::vector<GameRecord> UpdateFileForUnknownRoms(FileSystem& files) {
  const std::vector<GameRecord> database = DatabaseRecords(files);
  std::vector<std::string> keys;
  keys.reserve(database.size());
  for (const GameRecord& game : database) keys.emplace_back(game.key());
  const OwnedGames owned = FindOwnedGames(files, keys);
  std::vector<GameRecord> records;
  for (const UnknownRom& rom : owned.UnknownRoms()) {
    const UnknownRomFields game = FieldsOfUnknownRom(rom);
    records.push_back(GameRecord::From(game.key, FitField(game.title, kTitleSize), game.settings));
  }
  if (records.empty()) return records;
  SortByTitle(records);
  const auto mark = std::find_if(database.begin(), database.end(),
                                 [](const GameRecord& game) { return HasFormatMark(game.span()); });
  if (mark == database.end()) {
    throw DemoDataError(
        "no game of system/msx.bin has a title beginning with \"Konami\", which an update file "
        "needs to pass the format check");
  }
  // The game as it is stored: the title with its trailing blanks as well.
  records.push_back(*mark);
  return records;
}

}  // namespace bramble
