/*
 * Runs the whole menu with scripted keys in a temporary folder and checks the files it leaves
 * behind and the rows it draws. Each test first lays out a database and ROMs, then runs the menu
 * one or more times over the same folder, so what one run keeps (the place, the two caches) is
 * what the next run finds. Results are compared byte for byte, because msx.bat reads the chosen
 * game by its line order and a cache made again has to equal the first one.
 */
#include "menu/menu_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/testing/faulty_file_system.h"
#include "common/testing/temp_front_end.h"
#include "menu/testing/menu_fixture.h"
#include "rom_scan/cache_file.h"
#include "rom_scan/testing/scan_fixture.h"
#include "rom_scan/testing/zip_fixture.h"
#include "update/records/records.h"

namespace bramble {
namespace {

using namespace menu_testing;
using menu_testing::Record;
using testing::TempFrontEnd;

// The title goes from code page 437 to UTF-8 (0x82 becomes C3 A9), while the path is UTF-8 already
// and keeps its bytes. Escaping touches the backslash and control bytes: "\" is octal 134, LF is
// 012 and 0x01 is 001. An LF left as it is would end the line early and shift the lines after it.
TEST(Menu, ChosenGameIsWrittenInUtf8WithItsRomEscapedForTheShell) {
  TempFrontEnd dir;
  std::string title = "Jos\x82 \xCD\x01";  // é, a double rule, a smiling face
  title.resize(kTitleSize, ' ');
  TempFrontEnd::WriteBytes(kDatabasePath, Key(7) + title + "2\n\\");
  std::filesystem::create_directories("roms/sub");
  const std::string odd = "roms/sub/a\\b\n\x01\xC3\xA9.rom";
  TempFrontEnd::WriteBytes(odd, RomBytes(7));
  RunWith({{"\r"}});
  // The two empty lines are the zip member and its index, which a plain file has not.
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath),
            Trimmed(7) + "\nJos\xC3\xA9 \xE2\x95\x90\xE2\x98\xBA\n" +
                "roms/sub/a\\0134b\\0012\\0001\xC3\xA9.rom\n\n" + "2\\0012\\0134\n\n" + Trimmed(7) + "\n");
}

// Two members of one zip that bear one name are two games: each is chosen
// by its own index, with its own SHA1 for msx.bat to check.
TEST(Menu, EachMemberOfOneNameIsChosenByItsIndex) {
  TempFrontEnd dir;
  WriteDatabase(1);
  const std::string first = RomBytes(101), second = RomBytes(102);
  testing::Write("roms/same.zip", testing::StoredZip({{"GAME.ROM", first}, {"GAME.ROM", second}}));
  std::vector<std::string> chosen;
  // The first run plays the game highlighted at the start, the second the one below it.
  for (const std::vector<Stroke>& strokes : {std::vector<Stroke>{}, std::vector<Stroke>{Ext(kDown)}}) {
    chosen.push_back(PlayedAfter(strokes));
  }
  // Which of the two equal names is listed first is not part of the test, so both sides are
  // sorted.
  std::sort(chosen.begin(), chosen.end());
  const auto played = [](const std::string& rom) {
    // The database has neither ROM, so the SHA1 stands as the key and the settings are "000".
    return Sha1Of(rom) + "\nGAME\nroms/same.zip\nGAME.ROM\n000\n";
  };
  std::vector<std::string> expected = {played(first) + "0\n" + Sha1Of(first) + "\n",
                                       played(second) + "1\n" + Sha1Of(second) + "\n"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(chosen, expected);
}

TEST(Menu, FailedWritesReachTheCaller) {
  TempFrontEnd dir;
  WriteDatabase(2);
  WriteAllRoms(2);
  TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\n");
  testing::FaultyFileSystem files(PosixFileSystem());
  // Just this one path fails, so the exception can be laid to the chosen game and not to a cache
  // or the place.
  files.FailWritesTo(kChosenGamePath, ENOSPC);
  try {
    RunWith({{"\r"}}, files);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), ErrorText::DiskFull);
  }
  // No "msx" without the game for msx.bat.
  EXPECT_EQ(ControlFile(), "loader\r\n");
}

// The place is kept by key and not by row: game 3 is third at first and fifth after the sort.
TEST(Menu, HighlightedGameIsRememberedAcrossRunsAndFoundByKeyAfterASort) {
  TempFrontEnd dir;
  WriteTitles(kTitles);
  WriteAllRoms(6);
  // Penguin Adventure highlighted when the menu asks for an update.
  EXPECT_EQ(RunWith({{"p"}, Ext(kF1), {"y"}}).word, "update 1");
  EXPECT_EQ(PlayedAfter({}),
            Trimmed(3) + "\n" + kTitles[2] + "\n" + RomPath(3) + "\n\n210\n\n" + Trimmed(3) + "\n");
  // The update sorted the database: the same game, now fifth, is highlighted.
  TempFrontEnd::WriteBytes(kDatabasePath, Record(6, kTitles[5]) + Record(4, kTitles[3]) +
                                              Record(5, kTitles[4]) + Record(1, kTitles[0]) +
                                              Record(3, kTitles[2]) + Record(2, kTitles[1]));
  const MenuRun sorted = RunWith({Ext(kF10)});
  EXPECT_EQ(sorted.screen.TrimmedRow(kMenuFirstListRow + 4), " \x10\xFB Penguin Adventure");
  // A game gone from the database, and a place file that is damaged: the first game.
  CacheWriter gone;
  // A place file made by hand: the key, then 0 for the flag that only owned games are shown. Its
  // seal is good, so the first case tests a missing game and the next three a damaged file.
  gone.Text(Key(9));
  gone.U8(0);
  const std::string sealed = SealCache("MENUPLAC", 1, gone.bytes());
  for (const std::string& place :
       {sealed, sealed.substr(0, sealed.size() - 1), std::string("garbage"), std::string()}) {
    TempFrontEnd::WriteBytes(kMenuPlacePath, place);
    const MenuRun fresh = RunWith({Ext(kF10)});
    EXPECT_EQ(fresh.screen.TrimmedRow(kMenuFirstListRow), " \x10\xFB 1942");
  }
}

TEST(Menu, CachesAreMadeAgainAfterAResetOrDamage) {
  TempFrontEnd dir;
  WriteDatabase(4);
  WriteRoms({1, 4});
  RunWith({Ext(kF10)});
  const std::string scan = TempFrontEnd::ReadBytes(kRomsCachePath);
  const std::string loaded = TempFrontEnd::ReadBytes(kLoadCachePath);
  ASSERT_FALSE(scan.empty());
  ASSERT_FALSE(loaded.empty());

  // Each case spoils the caches that the case before left whole again, so the directory, which the
  // menu does not replace, comes last.
  const struct {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"reset by an update",
       [] {
         std::filesystem::remove(kLoadCachePath);
         TempFrontEnd::WriteBytes(kRomsCachePath, "");
         TempFrontEnd::WriteBytes(kRomsOldCachePath, "");
       }},
      {"truncated",
       [&] {
         TempFrontEnd::WriteBytes(kRomsCachePath, scan.substr(0, scan.size() / 2));
         TempFrontEnd::WriteBytes(kLoadCachePath, loaded.substr(0, loaded.size() - 1));
       }},
      {"a byte changed",
       [&] {
         std::string bad = loaded;
         bad[bad.size() / 2] ^= 0x40;
         TempFrontEnd::WriteBytes(kLoadCachePath, bad);
         std::string worse = scan;
         worse[30] ^= 0x01;
         TempFrontEnd::WriteBytes(kRomsCachePath, worse);
       }},
      {"another format",
       [&] {
         // SealCache makes these seals, so they must be turned away for what they hold and not as
         // damaged.
         TempFrontEnd::WriteBytes(kRomsCachePath, SealCache("ROMSCAN", 0, scan.substr(20, 40)));
         TempFrontEnd::WriteBytes(kLoadCachePath, SealCache("LOADLIST", 2, ""));
       }},
      {"a directory in place of a cache",
       [] {
         std::filesystem::remove(kLoadCachePath);
         std::filesystem::create_directory(kLoadCachePath);
       }},
  };
  for (const auto& c : cases) {
    c.spoil();
    const MenuRun run = RunWith({Ext(kF10)});
    EXPECT_EQ(run.screen.TrimmedRow(kMenuCountRow).substr(0, 14), " 2 of 4 games ") << c.what;
    // Games 1 and 4 have ROMs, so the mark 0xFB stands in the first and the fourth row.
    EXPECT_EQ(run.screen.At(3, kMenuFirstListRow).code, 0xFB) << c.what;
    EXPECT_EQ(run.screen.At(3, kMenuFirstListRow + 3).code, 0xFB) << c.what;
    if (std::filesystem::is_directory(kLoadCachePath)) {
      std::filesystem::remove(kLoadCachePath);
    } else {
      // Equal bytes show that the cache was written anew and that the same ROMs give the same
      // file.
      EXPECT_EQ(TempFrontEnd::ReadBytes(kLoadCachePath), loaded) << c.what;
    }
    EXPECT_EQ(TempFrontEnd::ReadBytes(kRomsCachePath), scan) << c.what;
  }
}

}  // namespace
}  // namespace bramble
