// The menu on screens of the terminal's size: the layout followed as the
// size changes, the screen of a terminal too small, an update refused where
// its screen cannot be seen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/key_decoder.h"
#include "common/testing/temp_front_end.h"
#include "menu/menu.h"
#include "menu/testing/menu_fixture.h"

namespace bramble {
namespace {

using namespace menu_testing;
using testing::TempFrontEnd;

constexpr std::uint8_t kF10Scan = 68;

// A run of the menu on `screen`: each stroke a batch, and `at_idle` called
// at each wait for a key with the number of the wait (from 1).
std::string RunOn(
    TextScreen& screen, const std::vector<Stroke>& strokes,
    const std::function<void(int)>& at_idle = [](int) {}) {
  // A stroke without text is an extended key, given by its scan code.
  ScriptedConsole console;
  for (const Stroke& s : strokes) {
    if (s.key.empty()) {
      console.TypeExtendedLater(s.scan);
    } else {
      console.TypeLater(s.key);
    }
  }
  int idles = 0;
  // The count goes up before the call, so the first wait is 1. Wait n comes before stroke n is
  // taken: it sees the screen as the strokes up to n - 1 left it.
  console.OnKeyIdle([&] { at_idle(++idles); });
  return RunMenu(screen, console, PosixFileSystem());
}

const Stroke kResized = Ext(kResizeScan);

TEST(MenuSize, EveryLineStandsOnScreensOfEachSize) {
  // The list has five rows fewer than the screen, so with the cursor at the top the last game in
  // view is the number of rows less 5.
  const struct {
    int columns, rows;
    int last_game;  // the last game the list has room for
  } cases[] = {{80, 24, 19}, {80, 25, 20}, {120, 40, 35}, {200, 60, 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    TempFrontEnd dir;
    WriteDatabase(70);
    TextScreen screen(c.columns, c.rows);
    std::vector<std::string> counts, keys;
    std::string last_listed, details;
    int down_mark = 0;
    // "/" opens the search, the first Esc closes it, the second asks whether to leave, and "y"
    // does.
    const std::string word = RunOn(screen, {{"/"}, {"\x1b"}, {"\x1b"}, {"y"}}, [&](int idle) {
      counts.push_back(screen.TrimmedRow(c.rows - 1));
      keys.push_back(screen.TrimmedRow(c.rows));
      // Only the first wait shows the untouched list, before a stroke changes it.
      if (idle == 1) {
        last_listed = screen.TrimmedRow(c.rows - 3).substr(0, 11);
        // Column 83 lies beyond an 80-column screen, so the details can stand there only on the
        // wide ones.
        details = screen.RowText(83, 3, 6);
        down_mark = screen.At(79, c.rows - 3).code;
      }
    });
    EXPECT_EQ(word, "exit");
    // The halving rounds down, so an odd blank goes to the right of the text.
    const auto centred = [&](const std::string& text) {
      return std::string(static_cast<std::size_t>((c.columns - static_cast<int>(text.size())) / 2), ' ') +
             text;
    };
    const std::string list_keys =
        centred("Enter play  A-Z,0-9,/ find  Tab mine  F1 update MSX.DAT  F2 UPDATE.DAT  Esc exit");
    // 14 characters on the left and 4 on the right leave columns - 19 blanks between them, and the
    // row ends one column before the last: 14 + 61 + 4 = 79 on a screen of 80.
    const std::string count =
        " 0 of 70 games" + std::string(static_cast<std::size_t>(c.columns - 19), ' ') + "1/70";
    // The third entry equals the first: closing the search brings the status line back as it was.
    EXPECT_EQ(counts, (std::vector<std::string>{count, " Find: _", count, " Leave the menu? (Y/N)"}));
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], list_keys);
    EXPECT_EQ(keys[1], centred("Enter/F3 next match  Backspace erase  Tab mine  Esc close"));
    EXPECT_EQ(keys[3], centred("Y leave  F10 leave at once, unasked  N or any other key: back to the list"));
    EXPECT_EQ(last_listed, "    " + Title(c.last_game));
    EXPECT_EQ(details, c.columns >= 120 ? "Game 1" : "");
    EXPECT_EQ(down_mark, 0x19);  // the scroll mark at the list's edge, not the screen's
  }
}

TEST(MenuSize, PagesAreAsLongAsTheListIsHigh) {
  TempFrontEnd dir;
  WriteDatabase(45);
  WriteAllRoms(45);
  // A page is 19 games here: the cursor goes from 1 to 20 and then to 39, the game that Enter
  // plays.
  TextScreen screen(80, 24);  // 19 games on the screen
  std::vector<std::string> last_rows;
  const std::string word = RunOn(screen, {Ext(kPageDown), Ext(kPageDown), {"\r"}},
                                 [&](int) { last_rows.push_back(screen.TrimmedRow(21)); });
  EXPECT_EQ(word, "msx");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), Chosen(39));
  ASSERT_EQ(last_rows.size(), 3u);
  EXPECT_EQ(last_rows[0].substr(0, 11), "  \xFB Game 19");
  // The list moves only as far as the cursor needs, so game 20 stands on the bottom row, not the
  // top one.
  EXPECT_EQ(last_rows[1].substr(0, 11), " \x10\xFB Game 20");
  EXPECT_EQ(last_rows[2].substr(0, 11), " \x10\xFB Game 39");
}

TEST(MenuSize, TooSmallAScreenSaysSoTakesNoKeyAndGoesOnWhenItGrows) {
  TempFrontEnd dir;
  WriteDatabase(3);
  WriteAllRoms(3);
  TextScreen screen(70, 20);
  std::vector<std::string> middle_rows, count_rows;
  // Enter, Esc and Yes, F1 and Down while too small; then larger, and Down
  // and Enter play the second game.
  const std::string word = RunOn(
      screen, {{"\r"}, {"\x1b"}, {"y"}, Ext(kF1), Ext(kDown), kResized, Ext(kDown), {"\r"}}, [&](int idle) {
        // Recorded before the resize below, so the sixth entry still shows the screen that is too
        // small.
        middle_rows.push_back(screen.TrimmedRow(10));
        count_rows.push_back(screen.TrimmedRow(screen.rows() - 1));
        // The size changes during the wait that the resize stroke ends, so the menu learns of it
        // just after it has happened.
        if (idle == 6) screen.Resize(80, 24);
      });
  EXPECT_EQ(word, "msx");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), Chosen(2));
  ASSERT_EQ(middle_rows.size(), 8u);
  for (int idle = 0; idle < 6; ++idle) {
    EXPECT_EQ(middle_rows[static_cast<std::size_t>(idle)], std::string(24, ' ') + "and this one is 70x20.")
        << idle;
  }
  // The cursor is still on the first game: the Down typed on the small screen was dropped, not
  // kept for later.
  EXPECT_EQ(count_rows[6], " 3 of 3 games" + std::string(63, ' ') + "1/3");
  EXPECT_EQ(count_rows[7], " 3 of 3 games" + std::string(63, ' ') + "2/3");
}

TEST(MenuSize, TheKeysThatLeaveAtOnceLeaveATooSmallScreen) {
  for (const Stroke& quit : {Ext(kF10Scan), Stroke{"\x03"}}) {
    TempFrontEnd dir;
    WriteDatabase(3);
    // One column short is too small, however many rows there are. The Enter before the quitting
    // key must do nothing.
    TextScreen screen(79, 40);
    EXPECT_EQ(RunOn(screen, {{"\r"}, quit}), "exit");
    EXPECT_EQ(ControlFile(), "exit\r\n");
  }
}

TEST(MenuSize, AnUpdateIsNotStartedOnAScreenSmallerThanItsOwn) {
  const std::string refused = " An update needs a terminal of 80x25: make this one larger first.";
  TempFrontEnd dir;
  WriteDatabase(3);
  {
    // One row short of what an update needs, but enough for the menu itself, which runs as usual.
    TextScreen screen(120, 24);
    std::vector<std::string> counts;
    const std::string word = RunOn(screen, {Ext(kF1), Ext(kF2), {"y"}, Ext(kF10Scan)},
                                   [&](int) { counts.push_back(screen.TrimmedRow(23).substr(0, 66)); });
    EXPECT_EQ(word, "exit");
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[1], refused);
    // F1 and F2 are refused alike and no question is asked, so the "y" that follows has nothing to
    // confirm.
    EXPECT_EQ(counts[2], refused);
  }
  {
    // Made smaller while the question stands: Yes starts nothing.
    TextScreen screen(80, 25);
    std::vector<std::string> counts;
    const std::string word = RunOn(screen, {Ext(kF1), kResized, {"y"}, Ext(kF10Scan)}, [&](int idle) {
      // The row is worked out at each wait, as the status line moves up when the screen loses a
      // row.
      counts.push_back(screen.TrimmedRow(screen.rows() - 1));
      // The question was asked at 80x25, where an update is allowed. The size must therefore be
      // checked again when the answer comes, not only when the key is pressed.
      if (idle == 2) screen.Resize(80, 24);
    });
    EXPECT_EQ(word, "exit");
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[1], " Update from MSX.DAT: the file is not in update/. Start? (Y/N)");
    EXPECT_EQ(counts[3], refused);
  }
}

TEST(MenuSize, AResizeIsNoKey) {
  // A resize neither ends a message nor answers a question.
  TempFrontEnd dir;
  // No ROMs are written, so Enter on the first game gives a message instead of playing it.
  WriteDatabase(3);
  TextScreen screen;
  std::vector<std::string> counts;
  // One resize comes while the message stands and one while the question does; both must still be
  // there afterwards, and the "y" must still count as the answer.
  const std::string word = RunOn(screen, {{"\r"}, kResized, {"\x1b"}, kResized, {"y"}},
                                 [&](int) { counts.push_back(screen.TrimmedRow(kMenuCountRow)); });
  EXPECT_EQ(word, "exit");
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[1], " No ROM of Game 1 in roms/.");
  EXPECT_EQ(counts[2], " No ROM of Game 1 in roms/.");
  EXPECT_EQ(counts[4], " Leave the menu? (Y/N)");
  EXPECT_FALSE(IsTerminalResized(UnknownKey()));
  // Scans 0 to 254 are tried, so no ordinary extended key among them can pass for a resize.
  for (int scan = 0; scan < 255; ++scan)
    EXPECT_FALSE(IsTerminalResized(ExtendedKey(static_cast<std::uint8_t>(scan))));
}

}  // namespace
}  // namespace bramble
