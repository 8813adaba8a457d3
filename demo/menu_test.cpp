/*
 * Runs the whole menu against scripted keystrokes and checks the word returned, the files left
 * behind and the final screen. WriteDatabase lays down a database, RunWith queues the strokes and
 * calls RunMenu, and the expectations read the files back through TempFrontEnd. Each test creates
 * a TempFrontEnd before it touches a file. Tests that need odd bytes or a broken record write the
 * database directly.
 */
#include "demo/menu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/testing/faulty_file_system.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/records/testing/record_bytes.h"
#include "update/screen/testing/scripted_console.h"

namespace bramble {
namespace {

using testing::TempFrontEnd;

// Left and F3 are here as extended keys that the menu does not handle; the others match the scan
// codes in menu.cpp.
constexpr std::uint8_t kUp = 72, kDown = 80, kPageUp = 73, kPageDown = 81, kHome = 71,
                       kEnd = 79, kLeft = 75, kF1 = 59, kF2 = 60, kF3 = 61;

std::string Key(int n) {
  std::string key = "key" + std::to_string(n);
  // Keys are stored at a fixed size, padded with blanks that the menu trims when it writes the
  // chosen game.
  key.resize(kKeySize, ' ');
  return key;
}

std::string Title(int n) { return "Game " + std::to_string(n); }

// A database of `count` games: "Game 1" ... in file order, keys "key1" ...
void WriteDatabase(int count, std::string tail = {}) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes += testing::Game(Key(n), Title(n));
  TempFrontEnd::WriteBytes(kDatabasePath, bytes + tail);
}

// One keystroke of a script: an ordinary key or the scan code of an extended one.
struct Stroke {
  std::string key;
  std::uint8_t scan = 0;
};
Stroke Ext(std::uint8_t scan) { return {{}, scan}; }

struct MenuRun {
  std::string word;
  TextScreen screen;
};

// The strokes are queued before RunMenu starts, and the script has to end with a choosing key such
// as Esc, because RunMenu returns only on a choice.
MenuRun RunWith(const std::vector<Stroke>& strokes, FileSystem& files = PosixFileSystem()) {
  ScriptedConsole console;
  for (const Stroke& s : strokes) {
    if (s.key.empty()) console.TypeExtendedLater(s.scan);
    else console.TypeLater(s.key);
  }
  MenuRun run;
  run.word = RunMenu(run.screen, console, files);
  return run;
}

std::string ControlFile() { return TempFrontEnd::ReadBytes(kControlFilePath); }

TEST(Menu, EnterPlaysTheHighlightedGame) {
  TempFrontEnd dir;
  WriteDatabase(3);
  const MenuRun run = RunWith({Ext(kDown), {"\r"}});
  EXPECT_EQ(run.word, "msx");
  EXPECT_EQ(ControlFile(), "msx\r\n");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), "key2\nGame 2\n");
}

TEST(Menu, ChosenGameTitleIsWrittenInUtf8) {
  TempFrontEnd dir;
  std::string title = "Jos\x82 \xCD\x01";  // é, a double rule, a smiling face
  title.resize(kTitleSize, ' ');
  // A record is 115 bytes: a key of 64, a title of 48 and three more, here "210".
  TempFrontEnd::WriteBytes(kDatabasePath, Key(7) + title + "210");
  RunWith({{"\r"}});
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath),
            "key7\nJos\xC3\xA9 \xE2\x95\x90\xE2\x98\xBA\n");
}

TEST(Menu, UpdateAndExitKeysLeaveTheirWords) {
  const struct {
    Stroke stroke;
    std::string word;
  } cases[] = {
      {{"1"}, "update 1"}, {Ext(kF1), "update 1"}, {{"2"}, "update 2"},
      {Ext(kF2), "update 2"}, {{"\x1b"}, "exit"},
  };
  // With 0 games no database is written, which shows that these keys work without a list. The old
  // control file has two lines, so a word that replaced only the first would be noticed.
  for (const int games : {0, 5}) {
    for (const auto& c : cases) {
      TempFrontEnd dir;
      if (games > 0) WriteDatabase(games);
      TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\nold second line\r\n");
      const MenuRun run = RunWith({c.stroke});
      EXPECT_EQ(run.word, c.word);
      EXPECT_EQ(ControlFile(), c.word + "\r\n");
      EXPECT_FALSE(TempFrontEnd::Exists(kChosenGamePath)) << c.word;
    }
  }
}

// The plain keys fail the two-byte test in Move, and F3 and Left reach its default case; none of
// them ends the loop.
TEST(Menu, OtherKeysAreIgnored) {
  TempFrontEnd dir;
  WriteDatabase(3);
  // Keys that mean nothing here, then Esc: the menu stays until then.
  const MenuRun run = RunWith({{"x"}, {"3"}, {" "}, Ext(kF3), Ext(kLeft), {"\x1b"}});
  EXPECT_EQ(run.word, "exit");
  EXPECT_EQ(ControlFile(), "exit\r\n");
}

// A page is 20 games. From index 0 one PgDn leads to 20, game 21; three would lead to 60 and stop
// at 44, game 45. End then PgUp gives 44 - 20 = 24, game 25.
TEST(Menu, NavigationKeysStayInsideTheList) {
  const struct {
    std::vector<Stroke> keys;
    int chosen;  // game number played with Enter, of 45
  } cases[] = {
      {{}, 1},
      {{Ext(kUp)}, 1},
      {{Ext(kDown), Ext(kDown), Ext(kDown), Ext(kUp)}, 3},
      {{Ext(kPageDown)}, 21},
      {{Ext(kPageDown), Ext(kPageDown), Ext(kPageDown)}, 45},
      {{Ext(kEnd)}, 45},
      {{Ext(kEnd), Ext(kDown)}, 45},
      {{Ext(kEnd), Ext(kPageUp)}, 25},
      {{Ext(kDown), Ext(kDown), Ext(kDown), Ext(kDown), Ext(kPageUp)}, 1},
      {{Ext(kEnd), Ext(kHome)}, 1},
      {{Ext(kEnd), Ext(kEnd), Ext(kUp)}, 44},
  };
  for (const auto& c : cases) {
    TempFrontEnd dir;
    WriteDatabase(45);
    std::vector<Stroke> keys = c.keys;
    keys.push_back({"\r"});
    RunWith(keys);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath),
              "key" + std::to_string(c.chosen) + "\n" + Title(c.chosen) + "\n")
        << "case choosing " << c.chosen;
  }
}

// 114 bytes are one short of a record, so a present file and an absent one must both give an empty
// list and the same screen.
TEST(Menu, EmptyOrAbsentDatabaseShowsNoGamesAndEnterDoesNothing) {
  for (const bool absent : {true, false}) {
    TempFrontEnd dir;
    if (!absent) TempFrontEnd::WriteBytes(kDatabasePath, std::string(114, 'x'));  // no whole record
    const MenuRun run = RunWith({{"\r"}, Ext(kDown), Ext(kEnd), Ext(kPageDown), {"\x1b"}});
    EXPECT_EQ(run.word, "exit");
    EXPECT_FALSE(TempFrontEnd::Exists(kChosenGamePath));
    // The menu only reads the database: it does not make one.
    EXPECT_EQ(TempFrontEnd::Exists(kDatabasePath), !absent);
    // The whole row is compared, so this also proves that no position such as 1/0 is drawn.
    EXPECT_EQ(run.screen.TrimmedRow(kMenuCountRow), " 0 games");
    EXPECT_NE(run.screen.TrimmedRow(kMenuFirstListRow).find("empty"), std::string::npos);
  }
}

TEST(Menu, ShowsTitlesInFileOrderWithTheSelectionHighlighted) {
  TempFrontEnd dir;
  WriteDatabase(45, "a partial record");
  // End, then Up: game 44 highlighted, games 26 to 45 shown.
  const MenuRun run = RunWith({Ext(kEnd), Ext(kUp), {"\x1b"}});
  const TextScreen& s = run.screen;
  EXPECT_NE(s.TrimmedRow(1).find(" MSX game menu "), std::string::npos);
  EXPECT_EQ(s.At(1, 1).code, 0xCD);
  for (int i = 0; i < kMenuListRows; ++i) {
    const int row = kMenuFirstListRow + i;
    // End puts index 44 on the last row with top 25, and Up to 43 does not scroll, so the first
    // row shows index 25, game 26.
    const int game = 26 + i;
    EXPECT_EQ(s.RowText(row, 5, 48), Title(game) + std::string(48 - Title(game).size(), ' '));
    const bool selected = game == 44;
    EXPECT_EQ(s.At(row, 3).code, selected ? 0x10 : ' ') << row;
    EXPECT_EQ(s.At(row, 5).foreground, selected ? 15 : 2) << row;
  }
  // More above, nothing below.
  EXPECT_EQ(s.At(kMenuFirstListRow, 79).code, 0x18);
  EXPECT_EQ(s.At(kMenuFirstListRow + kMenuListRows - 1, 79).code, ' ');
  EXPECT_EQ(s.RowText(kMenuCountRow), " 45 games" + std::string(65, ' ') + "44/45 ");
  EXPECT_NE(s.RowText(kMenuKeyRow).find(
                "Enter play  F1/1 update from MSX.DAT  F2/2 update from UPDATE.DAT  Esc exit"),
            std::string::npos);
}

TEST(Menu, ScrollMarksShowWhatIsOffTheScreen) {
  TempFrontEnd dir;
  WriteDatabase(45);
  const MenuRun top = RunWith({{"\x1b"}});
  EXPECT_EQ(top.screen.At(kMenuFirstListRow, 79).code, ' ');
  EXPECT_EQ(top.screen.At(kMenuFirstListRow + kMenuListRows - 1, 79).code, 0x19);
  EXPECT_EQ(top.screen.TrimmedRow(kMenuFirstListRow), "  \x10 Game 1");
  // Two PgDn select index 40 with top 21, so games 22 to 41 show and there are more both ways.
  const MenuRun middle = RunWith({Ext(kPageDown), Ext(kPageDown), {"\x1b"}});
  EXPECT_EQ(middle.screen.At(kMenuFirstListRow, 79).code, 0x18);
  EXPECT_EQ(middle.screen.At(kMenuFirstListRow + kMenuListRows - 1, 79).code, 0x19);
}

// Leading blanks belong to the title; only trailing ones go. The bytes stay in code page 437 here,
// since UTF-8 is made only when the chosen game is written.
TEST(Menu, TitlesAreShownWithoutTrailingBlanksAndAllBytesKept) {
  TempFrontEnd dir;
  std::string title = "  R-Type \xE1\x07  ";
  title.resize(kTitleSize, ' ');
  TempFrontEnd::WriteBytes(kDatabasePath, Key(1) + title + "210");
  EXPECT_EQ(ReadMenuGames(PosixFileSystem()),
            (std::vector<MenuGame>{{Key(1), "  R-Type \xE1\x07"}}));
}

TEST(Menu, FailedWritesReachTheCaller) {
  TempFrontEnd dir;
  WriteDatabase(2);
  TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\n");
  testing::FaultyFileSystem files(PosixFileSystem());
  // The game file is the first of the two that Enter writes, so failing it must leave the control
  // file untouched.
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

}  // namespace
}  // namespace bramble
