#include "data_tool/unknown_roms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "data_tool/demo_data.h"
#include "rom_scan/sha1.h"
#include "update/records/testing/record_bytes.h"

namespace bramble {
namespace {

using testing::TempFrontEnd;

std::string Sha1Of(const std::string& bytes) { return Sha1Hex(Sha1::Of(bytes)); }

std::string Bytes(const GameRecord& record) {
  return {reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()};
}

// The ROMs the database lacks, as games in title order, then the database's
// game with the format mark as it is stored; nothing when every ROM is known.
TEST(UpdateFileForUnknownRoms, TheUnknownRomsThenTheFormatMark) {
  TempFrontEnd dir;
  std::filesystem::create_directories("roms");
  TempFrontEnd::WriteBytes("roms/known.rom", "known...........");
  const std::string known =
      testing::Game(testing::Padded(Sha1Of("known..........."), kKeySize), "Zanac", "220");
  const std::string mark = testing::Game(testing::Padded("konami key", kKeySize), "Konami's Boxing", "120");
  TempFrontEnd::WriteBytes(kDatabasePath, known + mark);
  EXPECT_TRUE(UpdateFileForUnknownRoms(PosixFileSystem()).empty());

  TempFrontEnd::WriteBytes("roms/Space_Game.rom", "space...........");
  TempFrontEnd::WriteBytes("roms/Ball.col", "ball............");
  // Too small for a ROM: no game, and not the SHA1 of nothing.
  TempFrontEnd::WriteBytes("roms/Empty.rom", "");
  TempFrontEnd::WriteBytes("roms/Short.rom", "fifteen bytes..");
  const std::vector<GameRecord> records = UpdateFileForUnknownRoms(PosixFileSystem());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Bytes(records[0]),
            testing::Game(testing::Padded(Sha1Of("ball............"), kKeySize), "Ball", "C00"));
  EXPECT_EQ(Bytes(records[1]),
            testing::Game(testing::Padded(Sha1Of("space..........."), kKeySize), "Space Game", "000"));
  EXPECT_EQ(Bytes(records[2]), mark);

  // No game with the mark: an update file of these would fail its check.
  TempFrontEnd::WriteBytes(kDatabasePath, known);
  EXPECT_THROW(UpdateFileForUnknownRoms(PosixFileSystem()), DemoDataError);
  // No database: every ROM is unknown, and nothing has the mark.
  std::filesystem::remove(kDatabasePath);
  EXPECT_THROW(UpdateFileForUnknownRoms(PosixFileSystem()), DemoDataError);
}

}  // namespace
}  // namespace bramble
