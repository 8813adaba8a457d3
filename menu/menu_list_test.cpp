#include "menu/menu_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "menu/testing/menu_fixture.h"
#include "update/records/records.h"

namespace bramble {
namespace {

using namespace menu_testing;
using testing::TempFrontEnd;

TEST(Menu, EmptyOrAbsentDatabaseShowsNoGamesAndEnterDoesNothing) {
  for (const bool absent : {true, false}) {
    TempFrontEnd dir;
    if (!absent) TempFrontEnd::WriteBytes(kDatabasePath, std::string(114, 'x'));  // no whole record
    const MenuRun run = RunWith(
        {{"\r"}, Ext(kDown), Ext(kEnd), Ext(kPageDown), {"k"}, {"\t"}, {"/x\r"}, {"\x1b"}, Ext(kF10)});
    EXPECT_EQ(run.word, "exit");
    EXPECT_FALSE(TempFrontEnd::Exists(kChosenGamePath));
    // The menu only reads the database: it does not make one.
    EXPECT_EQ(TempFrontEnd::Exists(kDatabasePath), !absent);
    EXPECT_EQ(run.screen.TrimmedRow(kMenuCountRow), " 0 of 0 games  (only the games I have)");
    EXPECT_NE(run.screen.TrimmedRow(kMenuFirstListRow).find("empty"), std::string::npos);
  }
}

TEST(Menu, ShowsTitlesInFileOrderWithTheSelectionHighlighted) {
  TempFrontEnd dir;
  WriteDatabase(45, "a partial record");
  // End, then Up: game 44 highlighted, games 26 to 45 shown.
  const MenuRun run = RunWith({Ext(kEnd), Ext(kUp), Ext(kF10)});
  const TextScreen& s = run.screen;
  EXPECT_NE(s.TrimmedRow(1).find(" MSX game menu "), std::string::npos);
  EXPECT_EQ(s.At(1, 1).code, 0xCD);
  for (int i = 0; i < kMenuListRows; ++i) {
    const int row = kMenuFirstListRow + i;
    const int game = 26 + i;
    EXPECT_EQ(s.RowText(5, row, 48), Title(game) + std::string(48 - Title(game).size(), ' '));
    const bool selected = game == 44;
    EXPECT_EQ(s.At(2, row).code, selected ? 0x10 : ' ') << row;
    EXPECT_EQ(s.At(3, row).code, ' ') << row;  // no ROM, no mark
    EXPECT_EQ(s.At(5, row).foreground, selected ? 15 : 2) << row;
  }
  // More above, nothing below.
  EXPECT_EQ(s.At(79, kMenuFirstListRow).code, 0x18);
  EXPECT_EQ(s.At(79, kMenuFirstListRow + kMenuListRows - 1).code, ' ');
  EXPECT_EQ(s.RowText(kMenuCountRow), " 0 of 45 games" + std::string(60, ' ') + "44/45 ");
  EXPECT_EQ(s.RowText(kMenuKeyRow),
            "Enter play  A-Z,0-9,/ find  Tab mine  F1 update MSX.DAT  F2 UPDATE.DAT  Esc exit");
}

TEST(Menu, ScrollMarksShowWhatIsOffTheScreen) {
  TempFrontEnd dir;
  WriteDatabase(45);
  const MenuRun top = RunWith({Ext(kF10)});
  EXPECT_EQ(top.screen.At(79, kMenuFirstListRow).code, ' ');
  EXPECT_EQ(top.screen.At(79, kMenuFirstListRow + kMenuListRows - 1).code, 0x19);
  EXPECT_EQ(top.screen.TrimmedRow(kMenuFirstListRow), " \x10  Game 1");
  std::filesystem::remove(kMenuPlacePath);
  const MenuRun middle = RunWith({Ext(kPageDown), Ext(kPageDown), Ext(kF10)});
  EXPECT_EQ(middle.screen.At(79, kMenuFirstListRow).code, 0x18);
  EXPECT_EQ(middle.screen.At(79, kMenuFirstListRow + kMenuListRows - 1).code, 0x19);
}

TEST(Menu, TitlesAreShownWithoutTrailingBlanksAndAllBytesKept) {
  TempFrontEnd dir;
  std::string title = "  R-Type \xE1\x07  ";
  title.resize(kTitleSize, ' ');
  TempFrontEnd::WriteBytes(kDatabasePath, Key(1) + title + "210");
  EXPECT_EQ(ReadMenuGames(PosixFileSystem()),
            (std::vector<MenuGame>{{Key(1), "  R-Type \xE1\x07", {}, {}, "210", false, std::nullopt, {}}}));
}

TEST(Menu, OwnedGamesAreMarkedCountedAndShownAloneByTab) {
  TempFrontEnd dir;
  WriteDatabase(6);
  WriteRoms({2, 5});
  const MenuRun all = RunWith({Ext(kF10)});
  for (int n = 1; n <= 6; ++n) {
    const Cell& mark = all.screen.At(3, kMenuFirstListRow + n - 1);
    EXPECT_EQ(mark.code, n == 2 || n == 5 ? 0xFB : ' ') << n;
  }
  EXPECT_EQ(all.screen.TrimmedRow(kMenuCountRow), " 2 of 6 games" + std::string(63, ' ') + "1/6");

  for (const Stroke& toggle : {Stroke{"\t"}, Ext(kF4)}) {
    std::filesystem::remove(kMenuPlacePath);
    // Game 3 highlighted, then only mine: game 5, the next one shown, takes the highlight.
    const MenuRun mine = RunWith({Ext(kDown), Ext(kDown), toggle, Ext(kF10)});
    EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow), "  \xFB Game 2");
    EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow + 1), " \x10\xFB Game 5");
    EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow + 2), "");
    EXPECT_EQ(mine.screen.TrimmedRow(kMenuCountRow),
              " 2 of 6 games  (only the games I have)" + std::string(38, ' ') + "2/2");
  }
  // The choice is kept with the place: the next start shows only mine, and
  // Tab shows all again with game 5 still highlighted.
  EXPECT_EQ(PlayedAfter({}), Chosen(5));
  EXPECT_EQ(PlayedAfter({{"\t"}, Ext(kUp), Ext(kUp), Ext(kUp)}), Chosen(2));
}

TEST(Menu, NoGameOwnedUnderTheFilterSaysHowToSeeThemAll) {
  TempFrontEnd dir;
  WriteDatabase(3);
  const MenuRun run = RunWith({{"\t"}, {"\r"}, Ext(kF10)});
  EXPECT_EQ(run.word, "exit");
  EXPECT_NE(run.screen.TrimmedRow(kMenuFirstListRow).find("Tab shows them all"), std::string::npos);
  EXPECT_EQ(run.screen.TrimmedRow(kMenuCountRow), " 0 of 3 games  (only the games I have)");
}

TEST(Menu, HighlightSurvivesAFilterThatShowsNothing) {
  TempFrontEnd dir;
  WriteDatabase(3);
  const std::string third = " \x10  Game 3";
  // Game 3, then only mine (none), then all again: game 3 still.
  const MenuRun back = RunWith({Ext(kDown), Ext(kDown), {"\t"}, {"\t"}, Ext(kF10)});
  EXPECT_EQ(back.screen.TrimmedRow(kMenuFirstListRow + 2), third);
  // Left with nothing shown, the next start keeps game 3 for when all are shown.
  std::filesystem::remove(kMenuPlacePath);
  RunWith({Ext(kDown), Ext(kDown), {"\t"}, Ext(kF10)});
  const MenuRun next = RunWith({{"\t"}, Ext(kF10)});
  EXPECT_EQ(next.screen.TrimmedRow(kMenuFirstListRow + 2), third);
}

// A ROM the database lacks goes before the first database game whose title
// orders after its own in the update's order, where a title is its field
// padded with blanks: a byte below the blank orders before a title's end.
TEST(Menu, RomsTheDatabaseLacksTakeTheUpdatesTitleOrder) {
  TempFrontEnd dir;
  WriteTitles({"Ab\x01", "Ab", "Ab\xE9"});  // in the update's order
  std::filesystem::create_directories("roms");
  TempFrontEnd::WriteBytes("roms/Aa.rom", "homebrew ROM 1...");
  TempFrontEnd::WriteBytes("roms/Ab.rom", "homebrew ROM 2...");
  TempFrontEnd::WriteBytes("roms/Ab_.rom", "homebrew ROM 3...");  // "Ab " is the title "Ab"
  TempFrontEnd::WriteBytes("roms/Ab!.rom", "homebrew ROM 4...");
  const std::vector<std::string> titles = {"Aa", "Ab\x01", "Ab", "Ab", "Ab", "Ab!", "Ab\xE9"};
  const std::string owned = "+  +++ ";
  const MenuRun run = RunWith({Ext(kF10)});
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string row = run.screen.TrimmedRow(kMenuFirstListRow + static_cast<int>(i));
    const std::string shown = row.substr(4);
    EXPECT_EQ(shown.substr(0, titles[i].size()), titles[i]) << i;
    EXPECT_TRUE(shown.size() == titles[i].size() || shown[titles[i].size()] == ' ') << i;
    EXPECT_EQ(row[2], owned[i] == '+' ? '+' : ' ') << i;
  }
  // The two ROMs of one title in the order of their paths.
  EXPECT_EQ(
      PlayedAfter({Ext(kDown), Ext(kDown), Ext(kDown)}),
      Sha1Of("homebrew ROM 2...") + "\nAb\nroms/Ab.rom\n\n000\n\n" + Sha1Of("homebrew ROM 2...") + "\n");
}

}  // namespace
}  // namespace bramble
