/*
 * Runs the whole menu on scripted keys in a temporary directory and checks what it leaves there
 * and on the text screen. The fixtures write a database in which game n's key is the SHA1 of its
 * ROM's bytes, so that writing the ROM makes the game an owned one. RunWith feeds the keys to
 * RunMenu and notes two screen rows at each wait for a key; PlayedAfter adds Enter and returns the
 * file of the chosen game. Runs in one directory share state through the place file, which keeps
 * the highlight and the filter: a test either removes it to begin at the top or counts its keys
 * from where the last run stopped.
 */
#include "menu/menu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/testing/faulty_file_system.h"
#include "common/testing/temp_front_end.h"
#include "rom_scan/cache_file.h"
#include "rom_scan/dump_details.h"
#include "rom_scan/sha1.h"
#include "rom_scan/testing/zip_fixture.h"
#include "update/records/records.h"
#include "update/records/testing/record_bytes.h"
#include "update/screen/testing/scripted_console.h"

namespace bramble {
namespace {

using testing::TempFrontEnd;

// Scan codes of extended keys. They go through Ext: sent as plain characters, 72 would be the
// letter H and 59 a semicolon.
constexpr std::uint8_t kUp = 72, kDown = 80, kPageUp = 73, kPageDown = 81, kHome = 71, kEnd = 79, kLeft = 75,
                       kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63;

// The contents of game n's ROM, and its key: the SHA1 of them in hex.
std::string RomBytes(int n) { return "ROM image of game " + std::to_string(n); }

// The hex form has 40 characters, which is where Trimmed and the comparisons of a played game's
// key take their length from.
std::string Sha1Of(const std::string& bytes) { return Sha1Hex(Sha1::Of(bytes)); }

// The key as the database stores it: the 40 hex digits filled up with blanks to kKeySize. As it is
// the digest of RomBytes(n), changing that text changes keys and ROMs together and the two still
// match.
std::string Key(int n) {
  std::string key = Sha1Of(RomBytes(n));
  key.resize(kKeySize, ' ');
  return key;
}

// The digest without the padding, as the chosen game's file, the dump details and the tags of
// repeated titles have it.
std::string Trimmed(int n) { return Key(n).substr(0, 40); }

std::string Title(int n) { return "Game " + std::to_string(n); }

// Gives no settings, so the record has the default of testing::Game, which Chosen expects to read
// back as 210.
std::string Record(int n, const std::string& title) { return testing::Game(Key(n), title); }

// A database of these titles in file order, game n being titles[n - 1].
void WriteTitles(const std::vector<std::string>& titles) {
  std::string bytes;
  for (std::size_t i = 0; i < titles.size(); ++i) bytes += Record(static_cast<int>(i) + 1, titles[i]);
  TempFrontEnd::WriteBytes(kDatabasePath, bytes);
}

// A database of `count` games: "Game 1" ... in file order.
void WriteDatabase(int count, std::string tail = {}) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes += testing::Game(Key(n), Title(n));
  // The tail lands after the last whole record, so that a test can end the file in the middle of
  // one.
  TempFrontEnd::WriteBytes(kDatabasePath, bytes + tail);
}

// The number in the name is for the reader alone: a ROM is matched to its game by its contents.
std::string RomPath(int n) { return "roms/game" + std::to_string(n) + ".rom"; }

void WriteRoms(const std::vector<int>& games) {
  std::filesystem::create_directories("roms");
  for (const int n : games) TempFrontEnd::WriteBytes(RomPath(n), RomBytes(n));
}

void WriteAllRoms(int count) {
  std::vector<int> all;
  for (int n = 1; n <= count; ++n) all.push_back(n);
  WriteRoms(all);
}

// game.key for game n: no member, the settings the fixtures give.
std::string Chosen(int n) { return Trimmed(n) + "\n" + Title(n) + "\n" + RomPath(n) + "\n\n210\n"; }

// One keystroke of a script: ordinary keys (one batch) or the scan code of an extended one.
struct Stroke {
  // When this is empty, RunWith sends the scan code instead. Several characters here are typed as
  // one batch.
  std::string key;
  std::uint8_t scan = 0;
};
Stroke Ext(std::uint8_t scan) { return {{}, scan}; }

// Entry i of the two lists is the screen before stroke i is read, counted from 0: entry 0 shows
// the menu as it opened, and entry 1 what the first stroke did. The stroke that ends the menu has
// no entry after it; its effect is in `screen`.
struct MenuRun {
  std::string word;
  TextScreen screen;
  std::vector<std::string> rows_at_keys;     // row 24 at each wait for a key
  std::vector<std::string> details_at_keys;  // the details line at each wait
};

// The last stroke has to be one that leaves the menu, such as Esc, a confirmed update or Enter on
// a game with a ROM, since the word returned is the one the menu left with.
MenuRun RunWith(const std::vector<Stroke>& strokes, FileSystem& files = PosixFileSystem()) {
  ScriptedConsole console;
  for (const Stroke& s : strokes) {
    if (s.key.empty())
      console.TypeExtendedLater(s.scan);
    else
      console.TypeLater(s.key);
  }
  // Declared before the callback, which holds a reference to it: RunMenu draws into run.screen, so
  // the callback reads the live screen at the moment the menu waits.
  MenuRun run;
  console.OnKeyIdle([&] {
    run.rows_at_keys.push_back(run.screen.TrimmedRow(kMenuCountRow));
    run.details_at_keys.push_back(run.screen.TrimmedRow(kMenuDetailsRow));
  });
  run.word = RunMenu(run.screen, console, files);
  return run;
}

std::string ControlFile() { return TempFrontEnd::ReadBytes(kControlFilePath); }

// The game played after the strokes and Enter.
std::string PlayedAfter(std::vector<Stroke> strokes) {
  // Enter plays only from the list. With the search line open it would go to the next match, so
  // strokes that open a search close it with Esc or leave it by another key.
  strokes.push_back({"\r"});
  const MenuRun run = RunWith(strokes);
  EXPECT_EQ(run.word, "msx");
  // A file left by an earlier run in the same directory would be read here as well; the check of
  // the word above is what shows that this run chose a game.
  return TempFrontEnd::Exists(kChosenGamePath) ? TempFrontEnd::ReadBytes(kChosenGamePath) : "";
}

TEST(Menu, EnterPlaysTheHighlightedGame) {
  TempFrontEnd dir;
  WriteDatabase(3);
  WriteAllRoms(3);
  const MenuRun run = RunWith({Ext(kDown), {"\r"}});
  EXPECT_EQ(run.word, "msx");
  EXPECT_EQ(ControlFile(), "msx\r\n");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), Chosen(2));
}

// The chosen game's file has one field to a line, so a newline inside a field must not reach it as
// it is. Backslash, newline and byte 1 become a backslash with four octal digits (\0134, \0012,
// \0001), while UTF-8 letters in the path stay. The title goes from code page 437 to UTF-8
// instead: 0x82 becomes C3 A9.
TEST(Menu, ChosenGameIsWrittenInUtf8WithItsRomEscapedForTheShell) {
  TempFrontEnd dir;
  std::string title = "Jos\x82 \xCD\x01";  // é, a double rule, a smiling face
  title.resize(kTitleSize, ' ');
  // The three settings bytes are a 2, a newline and a backslash, so the escaping is checked on
  // this field too.
  TempFrontEnd::WriteBytes(kDatabasePath, Key(7) + title + "2\n\\");
  std::filesystem::create_directories("roms/sub");
  const std::string odd = "roms/sub/a\\b\n\x01\xC3\xA9.rom";
  TempFrontEnd::WriteBytes(odd, RomBytes(7));
  RunWith({{"\r"}});
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath),
            Trimmed(7) + "\nJos\xC3\xA9 \xE2\x95\x90\xE2\x98\xBA\n" +
                "roms/sub/a\\0134b\\0012\\0001\xC3\xA9.rom\n\n" + "2\\0012\\0134\n");
}

// Covers the plain keys, an update key pressed while the search line is open, and a refused F1
// followed by an accepted F2, where the word has to be that of the second question.
TEST(Menu, UpdateAndExitKeysLeaveTheirWords) {
  const struct {
    std::vector<Stroke> strokes;
    std::string word;
  } cases[] = {
      {{Ext(kF1), {"y"}}, "update 1"},
      {{Ext(kF2), {"Y"}}, "update 2"},
      {{{"/"}, {"ab"}, Ext(kF2), {"y"}}, "update 2"},  // also from the search line
      {{Ext(kF1), {"n"}, Ext(kF2), {"y"}}, "update 2"},
      {{{"\x1b"}}, "exit"},
  };
  // With no games the update keys must still work, since an empty list is where an update is
  // needed first.
  for (const int games : {0, 5}) {
    for (const auto& c : cases) {
      TempFrontEnd dir;
      if (games > 0) WriteDatabase(games);
      // Longer than any word written here and of two lines, so a write that did not replace the
      // whole file would leave a remainder behind.
      TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\nold second line\r\n");
      const MenuRun run = RunWith(c.strokes);
      EXPECT_EQ(run.word, c.word);
      EXPECT_EQ(ControlFile(), c.word + "\r\n");
      EXPECT_FALSE(TempFrontEnd::Exists(kChosenGamePath)) << c.word;
    }
  }
}

TEST(Menu, AnUpdateIsAskedForFirstAndAnyKeyButYesKeepsTheMenu) {
  TempFrontEnd dir;
  WriteDatabase(3);
  // Each question answered with something other than Yes; that key does
  // nothing else, so Down moves nothing and Esc ends nothing.
  const MenuRun run = RunWith({Ext(kF1),
                               {"n"},
                               Ext(kF2),
                               {"\x1b"},
                               Ext(kF1),
                               Ext(kDown),
                               Ext(kF2),
                               {"1"},
                               Ext(kF1),
                               {"\r"},
                               {"\x1b"}});
  EXPECT_EQ(run.word, "exit");
  EXPECT_EQ(ControlFile(), "exit\r\n");
  // The row is 13 + 63 + 3 = 79 columns, and the blank 80th is trimmed off. The 1/3 coming back
  // after each question shows that Down, given as an answer, did not also move the highlight to
  // 2/3.
  const std::string counts = " 0 of 3 games" + std::string(63, ' ') + "1/3";
  const std::string from_catalogue = " Update from MSX.DAT: about 45 s. Start? (Y/N)";
  const std::string from_update_file = " Update from UPDATE.DAT: about 45 s. Start? (Y/N)";
  // Eleven strokes give eleven rows: the counts before each update key and before the final Esc, a
  // question before each answer.
  EXPECT_EQ(run.rows_at_keys, (std::vector<std::string>{counts, from_catalogue, counts, from_update_file,
                                                        counts, from_catalogue, counts, from_update_file,
                                                        counts, from_catalogue, counts}));
}

// The digit 3 is a jump key like a letter, but these titles start with "Game", so it finds nothing
// and must leave the highlight alone.
TEST(Menu, OtherKeysAreIgnored) {
  TempFrontEnd dir;
  WriteDatabase(3);
  // Game 2 highlighted, then keys that mean nothing here, then Esc: the menu
  // stays until then, and the highlight on game 2.
  const MenuRun run = RunWith({Ext(kDown), {"3"}, {" "}, {"!"}, Ext(kF5), Ext(kLeft), {"\x1b"}});
  EXPECT_EQ(run.word, "exit");
  EXPECT_EQ(ControlFile(), "exit\r\n");
  ASSERT_EQ(run.rows_at_keys.size(), 7u);
  // Starts at 1 because row 0 was noted before Down, with game 1 still highlighted.
  for (std::size_t i = 1; i < run.rows_at_keys.size(); ++i) {
    EXPECT_EQ(run.rows_at_keys[i], " 0 of 3 games" + std::string(63, ' ') + "2/3") << "before key " << i + 1;
  }
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 1), " \x10  Game 2");
}

TEST(Menu, NavigationKeysStayInsideTheList) {
  // A page is 20 games. PgDn goes from 1 to 21, and three of them would reach 61 but stop at 45;
  // PgUp from 45 gives 25, and from 5 it stops at 1.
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
  TempFrontEnd dir;
  WriteDatabase(45);
  WriteAllRoms(45);
  for (const auto& c : cases) {
    std::filesystem::remove(kMenuPlacePath);  // each case from the top
    EXPECT_EQ(PlayedAfter(c.keys), Chosen(c.chosen)) << "case choosing " << c.chosen;
  }
}

TEST(Menu, EmptyOrAbsentDatabaseShowsNoGamesAndEnterDoesNothing) {
  for (const bool absent : {true, false}) {
    TempFrontEnd dir;
    if (!absent) TempFrontEnd::WriteBytes(kDatabasePath, std::string(114, 'x'));  // no whole record
    // Enter comes first and must not play anything. Tab leaves the filter on, which the count row
    // shows at the end. "/x" and Enter arrive as one batch with the search line left open, so the
    // first Esc closes that line and the second leaves the menu.
    const MenuRun run =
        RunWith({{"\r"}, Ext(kDown), Ext(kEnd), Ext(kPageDown), {"k"}, {"\t"}, {"/x\r"}, {"\x1b"}, {"\x1b"}});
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
  // The bytes after the 45th record are too few for another one, and must neither be shown nor
  // counted.
  WriteDatabase(45, "a partial record");
  // End, then Up: game 44 highlighted, games 26 to 45 shown.
  const MenuRun run = RunWith({Ext(kEnd), Ext(kUp), {"\x1b"}});
  const TextScreen& s = run.screen;
  EXPECT_NE(s.TrimmedRow(1).find(" MSX game menu "), std::string::npos);
  EXPECT_EQ(s.At(1, 1).code, 0xCD);
  for (int i = 0; i < kMenuListRows; ++i) {
    // Columns count from 1: the highlight's mark stands in column 2, the ROM mark in 3, the title
    // from 5 on and the scroll mark in 79.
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
  // The window ends with game 45, so there is nothing to scroll down to. Up moved the highlight to
  // 44 without moving the window.
  EXPECT_EQ(s.At(79, kMenuFirstListRow + kMenuListRows - 1).code, ' ');
  EXPECT_EQ(s.RowText(kMenuCountRow), " 0 of 45 games" + std::string(60, ' ') + "44/45 ");
  EXPECT_EQ(s.RowText(kMenuKeyRow),
            "Enter play  A-Z,0-9,/ find  Tab mine  F1 update MSX.DAT  F2 UPDATE.DAT  Esc exit");
}

TEST(Menu, ScrollMarksShowWhatIsOffTheScreen) {
  TempFrontEnd dir;
  WriteDatabase(45);
  const MenuRun top = RunWith({{"\x1b"}});
  EXPECT_EQ(top.screen.At(79, kMenuFirstListRow).code, ' ');
  EXPECT_EQ(top.screen.At(79, kMenuFirstListRow + kMenuListRows - 1).code, 0x19);
  EXPECT_EQ(top.screen.TrimmedRow(kMenuFirstListRow), " \x10  Game 1");
  // The first run kept its place; with it gone, two pages down from the top give game 41, with
  // games out of sight both above and below.
  std::filesystem::remove(kMenuPlacePath);
  const MenuRun middle = RunWith({Ext(kPageDown), Ext(kPageDown), {"\x1b"}});
  EXPECT_EQ(middle.screen.At(79, kMenuFirstListRow).code, 0x18);
  EXPECT_EQ(middle.screen.At(79, kMenuFirstListRow + kMenuListRows - 1).code, 0x19);
}

TEST(Menu, TitlesAreShownWithoutTrailingBlanksAndAllBytesKept) {
  TempFrontEnd dir;
  // Blanks lie at both ends: those in front belong to the title and stay, those behind are padding
  // and go. The two odd bytes must come through unconverted, which is why the test reads the games
  // and not the screen.
  std::string title = "  R-Type \xE1\x07  ";
  title.resize(kTitleSize, ' ');
  TempFrontEnd::WriteBytes(kDatabasePath, Key(1) + title + "210");
  EXPECT_EQ(ReadMenuGames(PosixFileSystem()),
            (std::vector<MenuGame>{{Key(1), "  R-Type \xE1\x07", {}, {}, "210", false, std::nullopt}}));
}

TEST(Menu, FailedWritesReachTheCaller) {
  TempFrontEnd dir;
  WriteDatabase(2);
  WriteAllRoms(2);
  // Known contents to compare with afterwards: if the control file were written before the chosen
  // game, this text would be gone.
  TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\n");
  testing::FaultyFileSystem files(PosixFileSystem());
  files.FailWritesTo(kChosenGamePath, ENOSPC);
  try {
    // Must throw, so FAIL is reached only when the full disk went unnoticed. ENOSPC has to arrive
    // as the DiskFull text.
    RunWith({{"\r"}}, files);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), ErrorText::DiskFull);
  }
  // No "msx" without the game for msx.bat.
  EXPECT_EQ(ControlFile(), "loader\r\n");
}

TEST(Menu, OwnedGamesAreMarkedCountedAndShownAloneByTab) {
  TempFrontEnd dir;
  WriteDatabase(6);
  WriteRoms({2, 5});
  const MenuRun all = RunWith({{"\x1b"}});
  for (int n = 1; n <= 6; ++n) {
    const Cell& mark = all.screen.At(3, kMenuFirstListRow + n - 1);
    // 0xFB is the check mark of code page 437, the mark of a database game whose ROM was found.
    EXPECT_EQ(mark.code, n == 2 || n == 5 ? 0xFB : ' ') << n;
  }
  EXPECT_EQ(all.screen.TrimmedRow(kMenuCountRow), " 2 of 6 games" + std::string(63, ' ') + "1/6");

  for (const Stroke& toggle : {Stroke{"\t"}, Ext(kF4)}) {
    // The filter is kept along with the place. Without this, the second toggle would start with
    // the filter on and switch it off.
    std::filesystem::remove(kMenuPlacePath);
    // Game 3 highlighted, then only mine: game 5, the next one shown, takes the highlight.
    const MenuRun mine = RunWith({Ext(kDown), Ext(kDown), toggle, {"\x1b"}});
    EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow), "  \xFB Game 2");
    EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow + 1), " \x10\xFB Game 5");
    EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow + 2), "");
    // 38 characters of text, 38 blanks and "2/2" again make 79 columns. The first number counts
    // owned games among all six, the last pair the place among those shown.
    EXPECT_EQ(mine.screen.TrimmedRow(kMenuCountRow),
              " 2 of 6 games  (only the games I have)" + std::string(38, ' ') + "2/2");
  }
  // The choice is kept with the place: the next start shows only mine, and
  // Tab shows all again with game 5 still highlighted.
  EXPECT_EQ(PlayedAfter({}), Chosen(5));
  // The run before left game 5 highlighted and the filter on, so Tab shows all six again and three
  // times Up goes 5, 4, 3, 2.
  EXPECT_EQ(PlayedAfter({{"\t"}, Ext(kUp), Ext(kUp), Ext(kUp)}), Chosen(2));
}

TEST(Menu, NoGameOwnedUnderTheFilterSaysHowToSeeThemAll) {
  TempFrontEnd dir;
  WriteDatabase(3);
  // Enter comes while nothing is shown: there is no game to play, so the menu must stay until Esc.
  const MenuRun run = RunWith({{"\t"}, {"\r"}, {"\x1b"}});
  EXPECT_EQ(run.word, "exit");
  EXPECT_NE(run.screen.TrimmedRow(kMenuFirstListRow).find("Tab shows them all"), std::string::npos);
  EXPECT_EQ(run.screen.TrimmedRow(kMenuCountRow), " 0 of 3 games  (only the games I have)");
}

TEST(Menu, HighlightSurvivesAFilterThatShowsNothing) {
  TempFrontEnd dir;
  WriteDatabase(3);
  const std::string third = " \x10  Game 3";
  // Game 3, then only mine (none), then all again: game 3 still.
  const MenuRun back = RunWith({Ext(kDown), Ext(kDown), {"\t"}, {"\t"}, {"\x1b"}});
  EXPECT_EQ(back.screen.TrimmedRow(kMenuFirstListRow + 2), third);
  // Left with nothing shown, the next start keeps game 3 for when all are shown.
  std::filesystem::remove(kMenuPlacePath);
  // Leaves with an empty screen, so the place file has to hold the key of the game highlighted
  // last, not that of a shown one. The next run opens with the filter still on, and its Tab turns
  // it off.
  RunWith({Ext(kDown), Ext(kDown), {"\t"}, {"\x1b"}});
  const MenuRun next = RunWith({{"\t"}, {"\x1b"}});
  EXPECT_EQ(next.screen.TrimmedRow(kMenuFirstListRow + 2), third);
}

TEST(Menu, EnterOnAGameWithoutRomSaysSoAndStays) {
  TempFrontEnd dir;
  WriteDatabase(3);
  WriteRoms({3});
  TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\n");
  // Games 1 and 2 have no ROM, so their Enter only puts up a message. Game 3 has one, and the
  // third Enter ends the run.
  const MenuRun run = RunWith({{"\r"}, Ext(kDown), {"\r"}, Ext(kDown), {"\r"}});
  // Rows at each wait: before the first Enter, after it, after Down, ...
  ASSERT_GE(run.rows_at_keys.size(), 4u);
  EXPECT_EQ(run.rows_at_keys[1], " No ROM of Game 1 in roms/.");
  EXPECT_EQ(run.rows_at_keys[2].substr(0, 14), " 1 of 3 games ");  // the next key clears it
  EXPECT_EQ(run.rows_at_keys[3], " No ROM of Game 2 in roms/.");
  EXPECT_EQ(run.word, "msx");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), Chosen(3));
}

// Deliberately not in title order, so that places and titles cannot be confused. Two titles hold
// "Adventure", two start with K and one with a digit, which gives the searches and jumps something
// to step between and wrap round to.
const std::vector<std::string> kTitles = {
    "Knightmare", "Zanac", "Penguin Adventure", "Antarctic Adventure", "King's Valley", "1942",
};

TEST(Menu, SearchLineFindsTitlesWithLetterCaseIgnored) {
  // A search starts at the highlighted game itself: "a" stays on Knightmare, which holds one, and
  // F3 then moves on to Zanac. For "adz" the text "ad" has already reached game 3, and the z that
  // matches nothing leaves it there; Backspace brings "ad" back, and Enter goes on to game 4.
  const struct {
    std::vector<Stroke> keys;
    int played;
  } cases[] = {
      {{{"/"}, {"adv"}, {"\x1b"}}, 3},
      {{{"/"}, {"ADV"}, {"\r"}, {"\x1b"}}, 4},
      {{{"/"}, {"adv"}, Ext(kF3), Ext(kF3), {"\x1b"}}, 3},  // round the end
      {{Ext(kF3), {"valley"}, {"\x1b"}}, 5},
      {{{"/"}, {"adz"}, {"\x1b"}}, 3},                    // no match: stays
      {{{"/"}, {"adz"}, {"\b"}, {"\r"}, {"\x1b"}}, 4},    // Backspace, then next
      {{{"/"}, {"19"}, {"\x1b"}}, 6},                     // digits are text here
      {{{"/"}, {"a"}, {"\x1b"}, Ext(kF3), {"\x1b"}}, 2},  // F3 again: the next match
      {{{"/"}, {"zan"}, Ext(kDown), {"\x1b"}}, 3},        // keys still move
  };
  TempFrontEnd dir;
  WriteTitles(kTitles);
  WriteAllRoms(6);
  for (const auto& c : cases) {
    std::filesystem::remove(kMenuPlacePath);
    const std::string played = PlayedAfter(c.keys);
    EXPECT_EQ(played.substr(0, 40), Trimmed(c.played)) << "case playing " << kTitles[c.played - 1];
  }
}

TEST(Menu, SearchLineShowsWhatIsTypedAndWhenNothingMatches) {
  TempFrontEnd dir;
  WriteTitles(kTitles);
  const MenuRun run = RunWith({{"/"}, {"pen"}, {"x"}, {"\x1b"}, {"\x1b"}});
  ASSERT_GE(run.rows_at_keys.size(), 5u);
  // Entry 2 follows "/" and "pen". The underscore stands for the cursor and is no part of the
  // text.
  EXPECT_EQ(run.rows_at_keys[2], " Find: pen_");
  EXPECT_EQ(run.rows_at_keys[3], " Find: penx_" + std::string(48, ' ') + "no title holds this");
  EXPECT_EQ(run.rows_at_keys[4].substr(0, 14), " 0 of 6 games ");  // Esc closed it
  EXPECT_EQ(run.word, "exit");                                     // the second Esc
}

TEST(Menu, LetterKeysJumpToTheNextTitleStartingWithThem) {
  // The jump starts after the highlighted game, so k goes from Knightmare (1) to King's Valley (5)
  // and a second k wraps round to 1. The letter must start the title: a finds Antarctic Adventure,
  // although titles before it hold one too.
  const struct {
    std::vector<Stroke> keys;
    int played;
  } cases[] = {
      {{{"k"}}, 5},         // after the highlighted Knightmare
      {{{"K"}, {"k"}}, 1},  // round the end
      {{{"z"}}, 2},
      {{{"a"}}, 4},
      {{{"q"}}, 1},  // no such title: stays
      {{Ext(kEnd), {"p"}}, 3},
      {{{"1"}}, 6},  // digits as letters: no update
      {{{"2"}}, 1},
  };
  TempFrontEnd dir;
  WriteTitles(kTitles);
  WriteAllRoms(6);
  for (const auto& c : cases) {
    std::filesystem::remove(kMenuPlacePath);
    EXPECT_EQ(PlayedAfter(c.keys).substr(0, 40), Trimmed(c.played)) << kTitles[c.played - 1];
  }
}

TEST(Menu, HighlightedGameIsRememberedAcrossRunsAndFoundByKeyAfterASort) {
  TempFrontEnd dir;
  WriteTitles(kTitles);
  WriteAllRoms(6);
  // Penguin Adventure highlighted when the menu asks for an update.
  EXPECT_EQ(RunWith({{"p"}, Ext(kF1), {"y"}}).word, "update 1");
  // Enter without any other key: the place was also kept when the menu left for an update, not
  // just when a game was played.
  EXPECT_EQ(PlayedAfter({}), Trimmed(3) + "\n" + kTitles[2] + "\n" + RomPath(3) + "\n\n210\n");
  // The update sorted the database: the same game, now fifth, is highlighted.
  TempFrontEnd::WriteBytes(kDatabasePath, Record(6, kTitles[5]) + Record(4, kTitles[3]) +
                                              Record(5, kTitles[4]) + Record(1, kTitles[0]) +
                                              Record(3, kTitles[2]) + Record(2, kTitles[1]));
  const MenuRun sorted = RunWith({{"\x1b"}});
  EXPECT_EQ(sorted.screen.TrimmedRow(kMenuFirstListRow + 4), " \x10\xFB Penguin Adventure");
  // A game gone from the database, and a place file that is damaged: the first game.
  CacheWriter gone;
  // A place file in its proper form that names game 9, which the database lacks.
  gone.Text(Key(9));
  gone.U8(0);
  const std::string sealed = SealCache("MENUPLAC", 1, gone.bytes());
  // In turn: whole but naming an absent game, one byte short, not a place file at all, and empty.
  // Each must open at the first game without a failure.
  for (const std::string& place :
       {sealed, sealed.substr(0, sealed.size() - 1), std::string("garbage"), std::string()}) {
    TempFrontEnd::WriteBytes(kMenuPlacePath, place);
    const MenuRun fresh = RunWith({{"\x1b"}});
    EXPECT_EQ(fresh.screen.TrimmedRow(kMenuFirstListRow), " \x10\xFB 1942");
  }
}

TEST(Menu, RepeatedTitlesCarryTheStartOfTheirKey) {
  TempFrontEnd dir;
  WriteTitles({"1942", "Zanac", "1942"});
  const MenuRun run = RunWith({{"\x1b"}});
  // Eight digits of the key tell the two games called 1942 apart; Zanac between them has a title
  // of its own and gets no tag.
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow), " \x10  1942 [" + Trimmed(1).substr(0, 8) + "]");
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 1), "    Zanac");
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 2), "    1942 [" + Trimmed(3).substr(0, 8) + "]");
  // The title fills columns 5 to 8 and a blank follows, so column 10 is the opening bracket: the
  // tag has its own colour even on the highlighted row.
  EXPECT_EQ(run.screen.At(10, kMenuFirstListRow).foreground, 7);
}

TEST(Menu, RomsTheDatabaseLacksAreGamesOfTheirOwn) {
  TempFrontEnd dir;
  WriteTitles({"Alpha", "Delta", "Zeta"});
  // Kept to prove at the end that adding ROMs to the list did not change the database.
  const std::string database = TempFrontEnd::ReadBytes(kDatabasePath);
  std::filesystem::create_directories("roms/sub");
  TempFrontEnd::WriteBytes("roms/Beta_Game.rom", "homebrew beta");
  TempFrontEnd::WriteBytes("roms/sub/Caf\xC3\xA9.v2.MX2", "homebrew cafe");
  TempFrontEnd::WriteBytes("roms/sub/copy.rom", "homebrew beta");  // the same ROM again: one game
  // One archive with both kinds: Gamma.col is unknown and becomes a game named after the member,
  // while d.rom has the bytes of game 2 and makes Delta an owned game.
  testing::WriteZip("roms/two.zip", {{"Gamma.col", "homebrew gamma"}, {"d.rom", RomBytes(2)}});

  // A title made from a file name has blanks for underscores and loses just its last extension, so
  // "Café.v2.MX2" keeps ".v2".
  const std::vector<std::string> rows = {
      " \x10  Alpha", "  + Beta Game", "  + Caf\x82.v2", "  \xFB Delta", "  + Gamma", "    Zeta",
  };
  const MenuRun run = RunWith({{"\x1b"}});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + static_cast<int>(i)), rows[i]) << i;
  }
  EXPECT_EQ(run.screen.At(3, kMenuFirstListRow + 1).foreground, 14);
  // Six games are the three records and three unknown ROMs, the copy not counted again. Four are
  // owned: those three and Delta.
  EXPECT_EQ(run.screen.TrimmedRow(kMenuCountRow), " 4 of 6 games" + std::string(63, ' ') + "1/6");

  const std::string beta = Sha1Of("homebrew beta");
  const std::string gamma = Sha1Of("homebrew gamma");
  // The runs continue from each other's place: Down reaches Beta Game, two more pass the café ROM
  // to Delta, and one more reaches Gamma. An unknown .rom gets the settings 000 and a .col C00,
  // while Delta has those of its record; a ROM in an archive names its member on the fourth line.
  EXPECT_EQ(PlayedAfter({Ext(kDown)}), beta + "\nBeta Game\nroms/Beta_Game.rom\n\n000\n");
  EXPECT_EQ(PlayedAfter({Ext(kDown), Ext(kDown)}), Trimmed(2) + "\nDelta\nroms/two.zip\nd.rom\n210\n");
  EXPECT_EQ(PlayedAfter({Ext(kDown)}), gamma + "\nGamma\nroms/two.zip\nGamma.col\nC00\n");
  // Only the games I have: the three of the folder with the one of the database.
  const MenuRun mine = RunWith({{"\t"}, Ext(kHome), {"\x1b"}});
  EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow), " \x10+ Beta Game");
  EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow + 3), "  + Gamma");
  EXPECT_EQ(mine.screen.TrimmedRow(kMenuCountRow).substr(0, 14), " 4 of 6 games ");
  // The database is only read.
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), database);
}

DumpDetails DetailsOf(int n, std::string country, std::string year, std::string company,
                      std::string remark = "") {
  // The struct wants company, year and country; the parameters come as country, year, company, the
  // order in which a tag shows them. All are strings, so a mix-up would compile.
  return {Trimmed(n), std::move(company), std::move(year), std::move(country), std::move(remark)};
}

TEST(Menu, RepeatedTitlesAreToldApartByWhatDiffersBetweenTheirDumps) {
  TempFrontEnd dir;
  WriteTitles({"1942", "1942", "1942", "Zaxxon", "Zaxxon", "Zaxxon", "Zaxxon", "Zanac"});
  // Game 7 is left out on purpose, to have a dump without details among others of the same title.
  const std::vector<DumpDetails> details = {
      DetailsOf(1, "JP", "1986", "ASCII"),       DetailsOf(2, "UK", "1987", "Elite"),
      DetailsOf(3, "JP", "1986", "ASCII"),       DetailsOf(4, "JP", "1985", "Pony Canyon", "first"),
      DetailsOf(5, "JP", "1986", "Pony Canyon"), DetailsOf(6, "JP", "1986", "Pony Canyon", "hacked"),
      DetailsOf(8, "JP", "1986", "Konami"),
  };
  TempFrontEnd::WriteBytes(kDumpDetailsPath, EncodeDumpDetails(details));
  // A tag leaves out what the dumps have in common: the Zaxxons share JP and Pony Canyon, so the
  // year stands alone, with the remark where two have 1986. Games 1 and 3 agree in everything and
  // need the key as well. Zanac has details but no namesake, and so no tag.
  const std::vector<std::string> rows = {
      " \x10  1942 [JP 1986 ASCII " + Trimmed(1).substr(0, 8) + "]",
      "    1942 [UK 1987 Elite]",
      "    1942 [JP 1986 ASCII " + Trimmed(3).substr(0, 8) + "]",
      "    Zaxxon [1985]",
      "    Zaxxon [1986]",
      "    Zaxxon [1986 hacked]",
      "    Zaxxon [" + Trimmed(7).substr(0, 8) + "]",  // nothing known of it but its key
      "    Zanac",
  };
  const MenuRun run = RunWith({{"\x1b"}});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + static_cast<int>(i)), rows[i]) << i;
  }
  // A damaged file is no file: the menu tags by key, as without one.
  const std::string bytes = EncodeDumpDetails(details);
  // One byte short is enough to have the file ignored as a whole; the details that could still be
  // read from it are not used.
  TempFrontEnd::WriteBytes(kDumpDetailsPath, bytes.substr(0, bytes.size() - 1));
  const MenuRun without = RunWith({{"\x1b"}});
  EXPECT_EQ(without.screen.TrimmedRow(kMenuFirstListRow + 1), "    1942 [" + Trimmed(2).substr(0, 8) + "]");
}

TEST(Menu, TagsCutAlikeEndInTheKey) {
  // Two remarks that differ only past the room a long title leaves, beside a
  // third dump whose cut tag stands alone.
  TempFrontEnd dir;
  const std::string title = "Yuureikun - Mr.Ghost";
  WriteTitles({title, title, title});
  // 50 characters, and a tag after this 20-character title has room for 51 between its brackets.
  // This remark just fits, while the one with " - Trained" is cut to the same words and has to
  // give up more of its end for the key.
  const std::string remark = "English Translation by MSX Translations - Alt Logo";
  TempFrontEnd::WriteBytes(kDumpDetailsPath,
                           EncodeDumpDetails({DetailsOf(1, "JP", "1986", "Konami", remark + " - Trained"),
                                              DetailsOf(2, "JP", "1986", "Konami", remark),
                                              DetailsOf(3, "JP", "1986", "Konami", "Korean " + remark)}));
  const MenuRun run = RunWith({{"\x1b"}});
  // Columns 5 to 78: the title, a blank and 53 for the tag with its
  // brackets. The first, cut, would read as the second, which fits whole.
  EXPECT_EQ(
      run.screen.TrimmedRow(kMenuFirstListRow),
      " \x10  " + title + " [English Translation by MSX Translations - " + Trimmed(1).substr(0, 8) + "]");
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 1), "    " + title + " [" + remark + "]");
  // 57 characters cut to 51 still differ from the other two tags, so no key is added.
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 2),
            "    " + title + " [" + ("Korean " + remark).substr(0, 51) + "]");
}

TEST(Menu, TagsAreCutToEndBeforeTheScrollMarks) {
  TempFrontEnd dir;
  const std::string title(46, 'T');
  // 25 games are more than the 20 rows, so a scroll mark stands on the last row, the one being
  // checked. The long title leaves 25 columns for the tag's text, fewer than any of the company
  // names needs.
  WriteTitles(std::vector<std::string>(25, title));
  std::vector<DumpDetails> details;
  for (int n = 1; n <= 25; ++n)
    details.push_back(DetailsOf(n, "JP", "1986", "A Company With A Long Name " + std::to_string(n)));
  TempFrontEnd::WriteBytes(kDumpDetailsPath, EncodeDumpDetails(details));
  const MenuRun run = RunWith({{"\x1b"}});
  const std::string row = run.screen.TrimmedRow(kMenuFirstListRow + kMenuListRows - 1);
  // Title, blank and bracket fill columns 5 to 52; an index into the row is one less than its
  // column.
  EXPECT_EQ(row.substr(4, 48), title + " [");
  ASSERT_EQ(row.size(), 79u) << row;
  EXPECT_EQ(row[77], ']') << row;  // column 78, beside the scroll mark
  EXPECT_EQ(run.screen.At(79, kMenuFirstListRow + kMenuListRows - 1).code, 0x19);
}

TEST(Menu, DetailsLineShowsCompanyYearCountryMachineAndRom) {
  TempFrontEnd dir;
  TempFrontEnd::WriteBytes(kDatabasePath, Record(1, "Knightmare") + testing::Game(Key(2), "Zanac", "320") +
                                              testing::Game(Key(3), "Zaxxon", "000"));
  // XX has no country name to show and so appears as it is, and the empty company and year leave
  // no gap between separators. Zaxxon has no details at all.
  TempFrontEnd::WriteBytes(kDumpDetailsPath, EncodeDumpDetails({DetailsOf(1, "JP", "1986", "Konami"),
                                                                DetailsOf(2, "XX", "", "")}));
  WriteRoms({2});
  TempFrontEnd::WriteBytes("roms/home_brew.col", "a homebrew cartridge");
  // The list compares bytes, so the small h of "home brew" puts it after the Z titles, as the
  // fourth game. The waits before the three Downs and the Esc therefore see the four games in
  // turn.
  const MenuRun run = RunWith({Ext(kDown), Ext(kDown), Ext(kDown), {"\x1b"}});
  EXPECT_EQ(run.details_at_keys,
            (std::vector<std::string>{
                " Konami \xFA 1986 \xFA Japan \xFA MSX2, international \xFA no ROM in roms/",
                " XX \xFA MSX2+, Japanese \xFA " + RomPath(2),
                " openMSX's default machine \xFA no ROM in roms/",
                " not in the database \xFA ColecoVision \xFA roms/home_brew.col",
            }));
}

TEST(Menu, RomFileAndZipMemberAreNamedOnTheDetailsLineInCodePage437) {
  // Ō and ø have no letter in code page 437 and fall back to O and o. The ESC byte must turn into
  // a question mark, or "\x1B[2J" would reach a terminal as the command to clear the screen.
  const struct {
    OwnedRom rom;
    std::string shown;
  } cases[] = {
      {{"roms/set.zip", "sub/b.rom"}, "roms/set.zip: sub/b.rom"},
      // UTF-8 names as code page 437 letters ("\x82" is "é"), or their base
      // letters; a byte that is no UTF-8 and a control byte as "?".
      {{"roms/Caf\xC3\xA9.rom", ""}, "roms/Caf\x82.rom"},
      {{"roms/\xC5\x8Ckami.zip", "\xC3\xB8ne.rom"}, "roms/Okami.zip: one.rom"},
      {{"roms/lat\xE9n\x1B[2J.rom", ""}, "roms/lat?n?[2J.rom"},
  };
  for (const auto& c : cases) {
    // Filled in by hand with just settings and a ROM, so the line has no details of the dump and
    // starts with the machine.
    MenuGame game;
    game.settings = "210";
    game.rom = c.rom;
    EXPECT_EQ(DetailsLine(game), "MSX2, international \xFA " + c.shown) << c.rom.path;
  }
}

TEST(Menu, CachesAreMadeAgainAfterAResetOrDamage) {
  TempFrontEnd dir;
  WriteDatabase(4);
  WriteRoms({1, 4});
  RunWith({{"\x1b"}});
  // The two caches as a good run writes them. Each case below damages them, and the next run has
  // to count correctly and write the same bytes again.
  const std::string scan = TempFrontEnd::ReadBytes(kRomsCachePath);
  const std::string loaded = TempFrontEnd::ReadBytes(kLoadCachePath);
  ASSERT_FALSE(scan.empty());
  ASSERT_FALSE(loaded.empty());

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
         // Flips a single bit and keeps the length, so the damage can be noticed from the contents
         // alone.
         bad[bad.size() / 2] ^= 0x40;
         TempFrontEnd::WriteBytes(kLoadCachePath, bad);
         std::string worse = scan;
         worse[30] ^= 0x01;
         TempFrontEnd::WriteBytes(kRomsCachePath, worse);
       }},
      {"another format",
       [&] {
         // Sealed in the proper way, unlike the damaged ones, so an intact seal must not be enough
         // for a cache to be accepted.
         TempFrontEnd::WriteBytes(kRomsCachePath, SealCache("ROMSCAN", 0, scan.substr(20, 40)));
         TempFrontEnd::WriteBytes(kLoadCachePath, SealCache("LOADLIST", 2, ""));
       }},
      {"a directory in place of a cache",
       [] {
         std::filesystem::remove(kLoadCachePath);
         // A directory under this name cannot be read as a cache, and the list must come up
         // without it.
         std::filesystem::create_directory(kLoadCachePath);
       }},
  };
  for (const auto& c : cases) {
    c.spoil();
    const MenuRun run = RunWith({{"\x1b"}});
    EXPECT_EQ(run.screen.TrimmedRow(kMenuCountRow).substr(0, 14), " 2 of 4 games ") << c.what;
    EXPECT_EQ(run.screen.At(3, kMenuFirstListRow).code, 0xFB) << c.what;
    EXPECT_EQ(run.screen.At(3, kMenuFirstListRow + 3).code, 0xFB) << c.what;
    // While the directory stands there is no load cache to compare, so the run is judged by the
    // screen and the scan cache. It is empty, which remove needs to delete it.
    if (std::filesystem::is_directory(kLoadCachePath)) {
      std::filesystem::remove(kLoadCachePath);
    } else {
      EXPECT_EQ(TempFrontEnd::ReadBytes(kLoadCachePath), loaded) << c.what;
    }
    EXPECT_EQ(TempFrontEnd::ReadBytes(kRomsCachePath), scan) << c.what;
  }
}

}  // namespace
}  // namespace bramble
