#include "update/screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace bramble {
namespace {

void Fill(TextScreen& screen, int rows) {
  for (int row = 1; row <= rows; ++row) {
    screen.Locate(1, row);
    screen.WriteText("row " + std::to_string(row));
  }
}

// The window (rows 1-24) scrolls up by one row, row 25 standing still: at a
// line end on row 24 or 25, and when a character follows one written in
// column 80 of row 24. Each step writes its text ("\n" is a line end) and is
// followed by what the rows, cells and cursor must then be.
struct ScrollStep {
  std::string text;
  std::vector<std::pair<int, std::string>> rows;  // row, trimmed text
  std::vector<std::tuple<int, int, char>> cells;  // row, column, code
  int cursor_row = 0;                             // 0: not looked at
  int cursor_column = 0;
};

struct ScrollCase {
  const char* name;
  int filled_rows;  // "row 1", "row 2", ... from row 1
  int row;
  int column;
  std::vector<ScrollStep> steps;
};

TEST(TextScreenTest, ScrollsTheWindowOnlyWhenARowEndsBelowIt) {
  const ScrollCase cases[] = {
      {"line end on row 24 scrolls the window only",
       25,
       24,
       5,
       {{"\n", {{1, "row 2"}, {23, "row 24"}, {24, ""}, {25, "row 25"}}, {}, 24, 1}}},
      {"line end on row 25 scrolls the window and goes to row 24",
       25,
       25,
       1,
       {{"\n", {{1, "row 2"}, {25, "row 25"}}, {}, 24, 0}}},
      {"column 80 on row 24 scrolls only when more follows",
       2,
       24,
       80,
       {{"x", {{1, "row 1"}}, {}, 0, 0}, {"y", {{1, "row 2"}}, {{23, 80, 'x'}, {24, 1, 'y'}}, 0, 0}}},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen;
    Fill(screen, c.filled_rows);
    screen.Locate(c.column, c.row);
    for (const ScrollStep& step : c.steps) {
      SCOPED_TRACE("after \"" + (step.text == "\n" ? std::string("line end") : step.text) + "\"");
      if (step.text == "\n") {
        screen.LineEnd();
      } else {
        screen.WriteText(step.text);
      }
      for (const auto& [row, text] : step.rows) EXPECT_EQ(screen.TrimmedRow(row), text) << "row " << row;
      for (const auto& [row, column, code] : step.cells) {
        EXPECT_EQ(screen.At(column, row).code, code) << "row " << row << ", column " << column;
      }
      if (step.cursor_row != 0) {
        EXPECT_EQ(screen.cursor_row(), step.cursor_row);
      }
      if (step.cursor_column != 0) {
        EXPECT_EQ(screen.cursor_column(), step.cursor_column);
      }
    }
  }
}

TEST(TextScreenTest, ColumnEightyThenLineEndMovesDownOneRow) {
  TextScreen screen;
  screen.Locate(80, 3);
  screen.WriteText("x");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 81);
  screen.LineEnd();
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(TextScreenTest, CharacterAfterColumnEightyGoesToTheNextRow) {
  TextScreen screen;
  screen.Locate(80, 3);
  screen.WriteText("x");
  screen.WriteText("y");
  EXPECT_EQ(screen.At(80, 3).code, 'x');
  EXPECT_EQ(screen.At(1, 4).code, 'y');
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST(TextScreenTest, TextLongerThanTheRestOfTheRowStartsOnTheNextRow) {
  TextScreen screen;
  screen.Locate(76, 5);
  screen.WriteText("123456");  // 6 > 80 - 76 + 1
  EXPECT_EQ(screen.TrimmedRow(5), "");
  EXPECT_EQ(screen.RowText(1, 6, 6), "123456");

  screen.Locate(76, 7);
  screen.WriteText("12345");  // fits exactly
  EXPECT_EQ(screen.RowText(76, 7, 5), "12345");
  EXPECT_EQ(screen.cursor_column(), 81);

  screen.Locate(1, 9);
  screen.WriteText(std::string(85, 'z'));  // from column 1: wraps, no line end first
  EXPECT_EQ(screen.RowText(9), std::string(80, 'z'));
  EXPECT_EQ(screen.TrimmedRow(10), "zzzzz");
}

TEST(TextScreenTest, NumbersHaveASignSlotAndATrailingBlank) {
  const struct {
    long long value;
    const char* text;
  } cases[] = {{7, " 7 "}, {0, " 0 "}, {-3, "-3 "}, {1234567, " 1234567 "}, {100, " 100 "}};
  for (const auto& c : cases) {
    TextScreen screen;
    screen.Locate(1, 1);
    screen.WriteNumber(c.value);
    EXPECT_EQ(screen.RowText(1, 1, static_cast<int>(std::string(c.text).size())), c.text);
    EXPECT_EQ(screen.cursor_column(), static_cast<int>(std::string(c.text).size()) + 1);
  }
}

TEST(TextScreenTest, ClearBlanksTheWindowInTheCurrentColoursAndKeepsRowTwentyFive) {
  TextScreen screen;
  Fill(screen, 25);
  screen.SetForeground(2);
  screen.Clear();
  EXPECT_EQ(screen.At(40, 12), (Cell{' ', 2, 0}));
  EXPECT_EQ(screen.TrimmedRow(24), "");
  EXPECT_EQ(screen.TrimmedRow(25), "row 25");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(TextScreenTest, EveryCharacterTakesTheCurrentColours) {
  TextScreen screen;
  screen.SetForeground(18);
  screen.SetBackground(0);
  screen.WriteText("\xdc");
  EXPECT_EQ(screen.At(1, 1), (Cell{220, 18, 0}));
  screen.SetForeground(10);  // the background stays
  EXPECT_EQ(screen.background(), 0);
}

// A text goes in as runs along the rows. It leaves what the same text left
// character by character leaves (each character a text of its own, after the
// line end that a text too long for the rest of its row starts with): the
// same cells, cursor and count of writes, and the watcher is told of the same
// cells in the same order, scrolls included. For texts that fit, that start on
// the next row, that run on over rows, that scroll the window and that follow
// column 80.
TEST(TextScreenTest, TextWrittenAtOnceLeavesWhatItsCharactersWrittenOneByOneLeave) {
  struct Telling : ScreenObserver {
    void CellWritten(int column, int row) override { told.push_back({column, row}); }
    void WindowChanged() override { told.push_back({0, 0}); }
    std::vector<std::pair<int, int>> told;
  };
  const struct {
    const char* name;
    int column;
    int row;
    std::vector<std::string> texts;
  } cases[] = {
      {"fits", 10, 3, {"Scanning record", " 6275 ", "-12 "}},
      {"starts on the next row", 70, 4, {"Scanning record of"}},
      {"fills the row to column 80", 76, 5, {"12345", "6"}},
      {"runs on over rows from column 1", 1, 6, {std::string(250, 'w')}},
      {"scrolls from row 24", 60, 24, {std::string(30, 'a'), std::string(95, 'b'), " 123456789 "}},
      {"on row 25", 75, 25, {"abcdefghij", " 7 "}},
      {"after column 80 of row 24", 80, 24, {"x", "yz", " 99 "}},
  };
  for (const auto& c : cases) {
    TextScreen at_once;
    TextScreen one_by_one;
    Telling told_at_once;
    Telling told_one_by_one;
    for (TextScreen* screen : {&at_once, &one_by_one}) {
      Fill(*screen, 24);
      screen->SetForeground(18);
      screen->SetBackground(3);
      screen->Locate(c.column, c.row);
    }
    at_once.SetObserver(&told_at_once);
    one_by_one.SetObserver(&told_one_by_one);
    for (const std::string& text : c.texts) {
      at_once.WriteText(text);
      if (static_cast<int>(text.size()) > 80 - one_by_one.cursor_column() + 1 &&
          one_by_one.cursor_column() != 1) {
        one_by_one.LineEnd();
      }
      for (const char character : text) one_by_one.WriteText(std::string(1, character));
    }
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(at_once.At(column, row), one_by_one.At(column, row))
            << c.name << ": column " << column << ", row " << row;
      }
    }
    EXPECT_EQ(at_once.cursor_column(), one_by_one.cursor_column()) << c.name;
    EXPECT_EQ(at_once.cursor_row(), one_by_one.cursor_row()) << c.name;
    EXPECT_EQ(at_once.writes(), one_by_one.writes()) << c.name;
    EXPECT_EQ(told_at_once.told, told_one_by_one.told) << c.name;
  }
}

}  // namespace
}  // namespace bramble

namespace bramble {
namespace {

// A screen of another size keeps the rules of the PC's own at its edges: its
// last row stands still below the scrolling window, text runs on at its last
// column, the cursor stays inside it; a new size blanks it.
TEST(TextScreenTest, AScreenOfAnotherSizeScrollsAndWrapsAtItsOwnEdges) {
  TextScreen screen(100, 30);
  EXPECT_EQ(screen.columns(), 100);
  EXPECT_EQ(screen.rows(), 30);
  Fill(screen, 30);
  screen.Locate(95, 29);
  screen.WriteText("abcdefgh");  // longer than the rest of row 29: starts on the next row, which scrolls
  EXPECT_EQ(screen.TrimmedRow(1), "row 2");
  EXPECT_EQ(screen.TrimmedRow(28), "row 29");
  EXPECT_EQ(screen.TrimmedRow(29), "abcdefgh");
  EXPECT_EQ(screen.TrimmedRow(30), "row 30");
  screen.Locate(98, 29);
  screen.WriteText("xyz");
  EXPECT_EQ(screen.cursor_column(), 101);
  screen.LineEnd();
  EXPECT_EQ(screen.TrimmedRow(28), "abcdefgh" + std::string(89, ' ') + "xyz");
  screen.Locate(500, 500);
  EXPECT_EQ(screen.cursor_column(), 100);
  EXPECT_EQ(screen.cursor_row(), 30);
  screen.Clear();
  EXPECT_EQ(screen.TrimmedRow(29), "");
  EXPECT_EQ(screen.TrimmedRow(30), "row 30");

  screen.SetForeground(2);
  screen.Resize(60, 20);
  EXPECT_EQ(screen.RowText(20), std::string(60, ' '));
  EXPECT_EQ(screen.At(60, 20).foreground, 2);
  EXPECT_EQ(screen.cursor_row(), 1);
  TextScreen least(0, 0);
  EXPECT_EQ(least.columns(), TextScreen::kLeastColumns);
  EXPECT_EQ(least.rows(), TextScreen::kLeastRows);
  least.WriteText("ab");
  EXPECT_EQ(least.TrimmedRow(1), "b");  // "a" scrolled out of the one row of window
}

// A character beyond code page 437 stays with its cell until the cell is
// written again, the window cleared or scrolled; row 25 keeps its own.
TEST(TextScreen, GlyphsBeyondCodePage437LastUntilTheirCellIsWritten) {
  TextScreen screen;
  screen.Locate(3, 2);
  screen.WriteText("?x?");
  screen.SetGlyph(3, 2, U'\u014C');
  screen.SetGlyph(5, 2, U'\u0416');
  screen.SetGlyph(1, 25, U'\u0416');
  EXPECT_EQ(screen.GlyphAt(3, 2), U'\u014C');
  EXPECT_EQ(screen.GlyphAt(4, 2), 0u);
  screen.Locate(5, 2);
  screen.WriteText("y");
  EXPECT_EQ(screen.GlyphAt(5, 2), 0u);
  EXPECT_EQ(screen.GlyphAt(3, 2), U'\u014C');
  screen.SetGlyph(3, 2, 0);
  EXPECT_EQ(screen.GlyphAt(3, 2), 0u);
  screen.SetGlyph(3, 2, U'\u014C');
  screen.Clear();
  EXPECT_EQ(screen.GlyphAt(3, 2), 0u);
  EXPECT_EQ(screen.GlyphAt(1, 25), U'\u0416');
  screen.SetGlyph(1, 24, U'\u014C');
  screen.Locate(1, 24);
  screen.LineEnd();  // scrolls the window
  EXPECT_EQ(screen.GlyphAt(1, 24), 0u);
}

}  // namespace
}  // namespace bramble
