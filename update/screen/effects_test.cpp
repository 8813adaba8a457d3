/*
 * Checks the wipe, the trail, the waits, the key reads and the answer mark against a real
 * TextScreen and a scripted console, so no terminal or real time is involved. The script supplies
 * the keys and moves the clock, while observers on the screen and callbacks on clock idles capture
 * states that later writes would cover. Keys typed at once are type-ahead; keys typed "later"
 * arrive only when the code under test waits for one. A wait with no key left throws, which is how
 * a missing key shows up instead of a hang.
 */
#include "update/screen/effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/screen/testing/scripted_console.h"

namespace bramble {
namespace {

// Every cell write in order, with what was written.
struct WriteLog : ScreenObserver {
  struct Write {
    int row;
    int column;
    Cell cell;
  };
  explicit WriteLog(TextScreen& s) : screen(s) { screen.SetObserver(this); }
  // Detaches so that the screen, which outlives the log, keeps no pointer to it.
  ~WriteLog() override { screen.SetObserver(nullptr); }
  // The cell is copied at the moment of the write, since later characters may land on the same
  // place.
  void CellWritten(int column, int row) override { writes.push_back({row, column, screen.At(column, row)}); }
  void WindowChanged() override { window_changes.push_back(writes.size()); }

  TextScreen& screen;
  std::vector<Write> writes;
  std::vector<std::size_t> window_changes;  // number of writes before each scroll or clear
};

class EffectsTest : public ::testing::Test {
 protected:
  // Ui holds references to these two, so they are declared before it.
  TextScreen screen;
  ScriptedConsole console;
  Ui ui{screen, console};
};

TEST_F(EffectsTest, OpeningAndClosingWipesStartWithTheirFixedCharacters) {
  WriteLog log(screen);
  ScreenWipe(ui);
  ScreenWipe(ui);
  // Two wipes of 4 passes with 5000 characters each; every character is one cell write.
  ASSERT_EQ(log.writes.size(), 40000u);
  struct Expected {
    std::size_t index;
    int row, column;
    char code;
    int colour;
  };
  // A row of 0 means that only the colours are checked. Index 5000 is the first character of the
  // second pass, 15000 that of the fourth, and 20000 that of the second wipe, which carries on the
  // random sequence where the first left it.
  const Expected cases[] = {
      {0, 13, 57, '2', 2},                                               // opening wipe
      {1, 7, 24, '8', 2},      {2, 18, 2, ':', 2}, {5000, 0, 0, 0, 10},  // second pass: light green
      {15000, 0, 0, 0, 0},                                               // fourth pass: black
      {20000, 18, 47, '+', 2},                                           // closing wipe
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.index);
    const auto& w = log.writes[e.index];
    if (e.row != 0) {
      EXPECT_EQ(w.row, e.row);
      EXPECT_EQ(w.column, e.column);
      EXPECT_EQ(w.cell.code, static_cast<std::uint8_t>(e.code));
    }
    EXPECT_EQ(w.cell.foreground, e.colour);
    EXPECT_EQ(w.cell.background, 0);
  }
  // Each wipe blanks the window once, at its very end, and never scrolls.
  EXPECT_EQ(log.window_changes, (std::vector<std::size_t>{20000, 40000}));
  // 40,000 characters at three draws each make 120,000 draws; an extra or skipped draw would shift
  // every later position and leave another state.
  EXPECT_EQ(ui.random.state(), [] {
    RandomSource r;
    for (int i = 0; i < 120000; ++i) r.Draw();
    return r.state();
  }());
}

// The wipe is the one effect that paces its frames: 80 of them, evenly
// spread, the last one before the final clear. Nothing else presents one.
TEST_F(EffectsTest, OnlyTheWipePacesFrames) {
  struct FrameLog : ScriptedConsole {
    explicit FrameLog(const TextScreen& s) : screen(s) {}
    void PresentFrame() override {
      // The base call keeps the count that frames() returns at the end of the test.
      ScriptedConsole::PresentFrame();
      at_writes.push_back(screen.writes());
    }
    const TextScreen& screen;
    std::vector<std::uint64_t> at_writes;
  } frames(screen);
  Ui paced{screen, frames};
  ScreenWipe(paced);
  ASSERT_EQ(frames.at_writes.size(), 80u);
  for (std::size_t i = 0; i < frames.at_writes.size(); ++i) {
    // The first frame comes after 250 characters and the last after 20,000, before the clear.
    EXPECT_EQ(frames.at_writes[i], 250 * (i + 1)) << i;
  }
  // Must arrive later: WaitAnyKey would discard a key typed ahead and then find the script empty.
  frames.TypeLater("x");
  TrailPrint(paced, "Continue with update (Y/N)?", 1, 8);
  ShowAnswerMark(paced, 29, 8);
  WaitSeconds(paced, 1);
  WaitAnyKey(paced);
  EXPECT_EQ(frames.frames(), 80u);
}

TEST_F(EffectsTest, WipeStaysInRowsOneToTwentyThreeAndPrintableCodes) {
  WriteLog log(screen);
  ScreenWipe(ui);
  for (const auto& w : log.writes) {
    ASSERT_GE(w.row, 1);
    ASSERT_LE(w.row, 23);
    ASSERT_GE(w.column, 1);
    ASSERT_LE(w.column, 80);
    ASSERT_GE(w.cell.code, 32);
    // The code is a draw times 32, cut to 0-31, plus 32.
    ASSERT_LE(w.cell.code, 63);
  }
}

TEST_F(EffectsTest, WipeLeavesClearedWindowSevenOnZeroAndKeepsRowTwentyFive) {
  screen.SetForeground(15);
  screen.SetBackground(3);
  screen.Locate(1, 24);
  screen.WriteText("row 24");
  screen.Locate(1, 25);
  screen.WriteText("status row");
  screen.Locate(40, 10);
  bool row24_kept_until_clear = true;
  struct Watch : ScreenObserver {
    TextScreen& s;
    bool& kept;
    Watch(TextScreen& screen_, bool& kept_) : s(screen_), kept(kept_) {}
    void CellWritten(int, int) override {
      // The wipe draws on rows 1 to 23 only, so row 24 must survive until the final clear. That
      // clear is reported through WindowChanged, not here, and so does not trip the check.
      if (s.TrimmedRow(24) != "row 24") kept = false;
    }
    void WindowChanged() override {}
  } watch(screen, row24_kept_until_clear);
  screen.SetObserver(&watch);
  ScreenWipe(ui);
  screen.SetObserver(nullptr);

  EXPECT_TRUE(row24_kept_until_clear);
  EXPECT_EQ(screen.foreground(), 7);
  EXPECT_EQ(screen.background(), 0);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.At(column, row), (Cell{' ', 7, 0})) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.TrimmedRow(25), "status row");
  EXPECT_EQ(screen.At(1, 25).foreground, 15);
  EXPECT_EQ(console.clock_reads(), 0u);  // no pause anywhere in a wipe
}

// The colours of "ABCD" after each step, as letters: W white, L light green,
// G green, - not yet written.
std::string TrailColours(const TextScreen& screen, int column, int row, int length) {
  std::string result;
  for (int i = 0; i < length; ++i) {
    const Cell& cell = screen.At(column + i, row);
    // A blank cell counts as not yet written, so the text under test must hold no spaces.
    if (cell.code == ' ') {
      result += '-';
      continue;
    }
    switch (cell.foreground) {
      case 15:
        result += 'W';
        break;
      case 10:
        result += 'L';
        break;
      case 2:
        result += 'G';
        break;
      default:
        result += '?';
    }
  }
  return result;
}

TEST_F(EffectsTest, TrailPrintShowsAFadingTrailStepByStep) {
  std::vector<std::string> steps;
  // Each step of the trail ends in a wait of 0.01 s, shorter than one clock step, so the callback
  // runs once per step, after its three characters are drawn.
  console.OnClockIdle([&] { steps.push_back(TrailColours(screen, 10, 5, 4)); });
  TrailPrint(ui, "ABCD", 10, 5);
  // In step 3 the head is at C, the light green at B and the green at A: "GLW-". From step 5 the
  // head stays at D and is overdrawn at once by the light green, then from step 6 by the green,
  // hence seven steps for four characters.
  EXPECT_EQ(steps, (std::vector<std::string>{"G---", "GW--", "GLW-", "GGLW", "GGGL", "GGGG", "GGGG"}));
  EXPECT_EQ(screen.RowText(10, 5, 4), "ABCD");
  EXPECT_EQ(screen.foreground(), 2);
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(EffectsTest, TrailPrintOfOneCharacterTakesFourGreenSteps) {
  std::vector<std::string> steps;
  console.OnClockIdle([&] { steps.push_back(TrailColours(screen, 1, 3, 1)); });
  TrailPrint(ui, "x", 1, 3);
  // With one character, head, middle and tail all fall on it, and the green is written last.
  EXPECT_EQ(steps, (std::vector<std::string>(4, "G")));
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(EffectsTest, TrailPrintEndingInColumnEightyDoesNotScroll) {
  WriteLog log(screen);
  const std::string text(20, '#');
  // Columns 61 to 80 hold exactly 20 characters, so nothing is cut, and the line end after column
  // 80 must move down one row only.
  TrailPrint(ui, text, 61, 23);
  EXPECT_TRUE(log.window_changes.empty());
  EXPECT_EQ(screen.RowText(61, 23, 20), text);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.At(80, 23).foreground, 2);
}

TEST_F(EffectsTest, TrailPrintLeavesTheBackgroundAlone) {
  screen.SetBackground(0);
  TrailPrint(ui, "ok", 1, 1);
  EXPECT_EQ(screen.background(), 0);
  EXPECT_EQ(screen.At(1, 1).background, 0);
  // Each of the L + 3 pauses waits for the clock's next step.
  EXPECT_EQ(console.clock_idles(), 5u);
}

TEST_F(EffectsTest, ShowAnswerMarkWritesTheBlinkingHalfBlock) {
  screen.SetForeground(2);
  ShowAnswerMark(ui, 29, 8);
  EXPECT_EQ(screen.At(29, 8), (Cell{220, 18, 0}));
  EXPECT_EQ(screen.foreground(), 18);
  EXPECT_EQ(screen.cursor_row(), 9);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(EffectsTest, WaitSecondsLastsItsDurationUpToOneClockStepMore) {
  // The starts near 86,400 make some waits cross midnight, where the reading falls back to 0.
  const double starts[] = {36000.0, 0.0, 86398.5, 86399.5, 86399.99, 86399.97};
  const double durations[] = {1.0, 0.01, 0.5};
  for (const double start : starts) {
    for (const double seconds : durations) {
      SCOPED_TRACE(testing::Message() << start << " + " << seconds);
      ScriptedConsole clock(start);
      TextScreen s;
      Ui u{s, clock};
      WaitSeconds(u, seconds);
      // The first read is the start; elapsed counts the steps after it.
      const double waited = clock.elapsed_seconds() - kTimerStepSeconds;
      EXPECT_GE(waited, seconds - 0.011);  // readings are cut to hundredths
      EXPECT_LE(waited, seconds + kTimerStepSeconds + 0.011);
      EXPECT_EQ(s.writes(), 0u);
    }
  }
}

TEST_F(EffectsTest, WaitAcrossMidnightEnds) {
  // The target is about 86,400.9, which the clock never shows; the wait ends only because a whole
  // day is added once the reading drops. One second is about 18 steps, so 30 reads leave room.
  console.SetClock(86399.9);
  WaitSeconds(ui, 1);
  EXPECT_LT(console.clock_reads(), 30u);
  EXPECT_LT(console.ReadDayClock(), 2.0);
}

TEST_F(EffectsTest, WaitAnyKeyDiscardsTypeAheadAndNeedsAFreshKey) {
  console.Type("abc");
  console.TypeLater("d");
  WaitAnyKey(ui);
  EXPECT_EQ(console.keys_waiting(), 0u);
  EXPECT_EQ(console.batches_left(), 0u);

  ScriptedConsole only_ahead;
  Ui u{screen, only_ahead};
  only_ahead.Type("abc");
  // With only type-ahead in the script, the wait discards all of it and then has no key to wait
  // for.
  EXPECT_THROW(WaitAnyKey(u), ScriptExhausted);
  EXPECT_EQ(only_ahead.keys_waiting(), 0u);
}

TEST_F(EffectsTest, WaitAnyKeyTakesAnExtendedKeyWhole) {
  console.TypeExtended(80);  // typed ahead: discarded whole
  console.TypeExtendedLater(72);
  // Both characters of an extended key must go in one read; a scan code left behind would pass for
  // a key of its own.
  WaitAnyKey(ui);
  EXPECT_EQ(console.keys_waiting(), 0u);
  EXPECT_EQ(console.PollKey(), "");
}

TEST_F(EffectsTest, WaitAnyKeyLeavesLaterKeysQueued) {
  console.TypeLater("xy");
  WaitAnyKey(ui);
  // Both keys arrive together, but the wait takes just the first.
  EXPECT_EQ(console.PollKey(), "y");
}

// The brace and the backquote are the neighbours of z and a in ASCII, so they catch a range that
// is one too wide. The extended key is built with its length because a plain literal would end at
// character 0.
TEST_F(EffectsTest, ReadKeyUpperChangesOnlyLowerCaseLetters) {
  const struct {
    std::string typed;
    std::string expected;
  } cases[] = {
      {"y", "Y"},
      {"Y", "Y"},
      {"a", "A"},
      {"z", "Z"},
      {"1", "1"},
      {"\x1b", "\x1b"},
      {"\x82", "\x82"},
      {"{", "{"},
      {"`", "`"},
      {"\r", "\r"},
      {std::string("\0H", 2), std::string("\0H", 2)},
  };
  for (const auto& c : cases) {
    TypeAhead(console, {c.typed});
    EXPECT_EQ(ReadKeyUpper(ui), c.expected);
  }
  EXPECT_EQ(ReadKeyUpper(ui), "");
}

TEST_F(EffectsTest, AwaitAnswerPassesOverOtherKeysInOrder) {
  console.Type("x");
  // It is passed over because its key is two characters long, although the second is an accepted
  // letter.
  console.TypeExtended('Y');  // an extended key whose scan code reads as a letter
  console.Type("\x1b");
  console.TypeLater("n");
  console.TypeLater("y");
  EXPECT_EQ(AwaitAnswer(ui, "YN"), 'N');
  // The y is still unsent: answering N must not use up a later key.
  EXPECT_EQ(console.batches_left(), 1u);
  EXPECT_EQ(AwaitAnswer(ui, "YN"), 'Y');
  EXPECT_THROW(AwaitAnswer(ui, "YN"), ScriptExhausted);
}

TEST_F(EffectsTest, AwaitAnswerTakesTypeAheadFirst) {
  console.Type("ky");
  EXPECT_EQ(AwaitAnswer(ui, "YNAK"), 'K');
  EXPECT_EQ(AwaitAnswer(ui, "YNAK"), 'Y');
  // Both answers were already queued, so the console never had to sleep.
  EXPECT_EQ(console.key_idles(), 0u);
}

}  // namespace
}  // namespace bramble
