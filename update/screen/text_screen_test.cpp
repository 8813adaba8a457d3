#include "update/screen/text_screen.h"

#include <gtest/gtest.h>

namespace bramble {
namespace {

void Fill(TextScreen& screen, int rows) {
  for (int row = 1; row <= rows; ++row) {
    screen.Locate(row, 1);
    screen.WriteText("row " + std::to_string(row));
  }
}

TEST(TextScreenTest, LineEndOnRowTwentyFourScrollsTheWindowOnly) {
  TextScreen screen;
  Fill(screen, 25);
  screen.Locate(24, 5);
  screen.LineEnd();
  EXPECT_EQ(screen.TrimmedRow(1), "row 2");
  EXPECT_EQ(screen.TrimmedRow(23), "row 24");
  EXPECT_EQ(screen.TrimmedRow(24), "");
  EXPECT_EQ(screen.TrimmedRow(25), "row 25");
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(TextScreenTest, LineEndOnRowTwentyFiveScrollsTheWindowAndGoesToRowTwentyFour) {
  TextScreen screen;
  Fill(screen, 25);
  screen.Locate(25, 1);
  screen.LineEnd();
  EXPECT_EQ(screen.TrimmedRow(1), "row 2");
  EXPECT_EQ(screen.TrimmedRow(25), "row 25");
  EXPECT_EQ(screen.cursor_row(), 24);
}

TEST(TextScreenTest, ColumnEightyThenLineEndMovesDownOneRow) {
  TextScreen screen;
  screen.Locate(3, 80);
  screen.WriteText("x");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 81);
  screen.LineEnd();
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(TextScreenTest, CharacterAfterColumnEightyGoesToTheNextRow) {
  TextScreen screen;
  screen.Locate(3, 80);
  screen.WriteText("x");
  screen.WriteText("y");
  EXPECT_EQ(screen.At(3, 80).code, 'x');
  EXPECT_EQ(screen.At(4, 1).code, 'y');
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST(TextScreenTest, ColumnEightyOnRowTwentyFourScrollsOnlyWhenMoreFollows) {
  TextScreen screen;
  Fill(screen, 2);
  screen.Locate(24, 80);
  screen.WriteText("x");
  EXPECT_EQ(screen.TrimmedRow(1), "row 1");
  screen.WriteText("y");
  EXPECT_EQ(screen.TrimmedRow(1), "row 2");
  EXPECT_EQ(screen.At(23, 80).code, 'x');
  EXPECT_EQ(screen.At(24, 1).code, 'y');
}

TEST(TextScreenTest, TextLongerThanTheRestOfTheRowStartsOnTheNextRow) {
  TextScreen screen;
  screen.Locate(5, 76);
  screen.WriteText("123456");  // 6 > 80 - 76 + 1
  EXPECT_EQ(screen.TrimmedRow(5), "");
  EXPECT_EQ(screen.RowText(6, 1, 6), "123456");

  screen.Locate(7, 76);
  screen.WriteText("12345");  // fits exactly
  EXPECT_EQ(screen.RowText(7, 76, 5), "12345");
  EXPECT_EQ(screen.cursor_column(), 81);

  screen.Locate(9, 1);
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
  EXPECT_EQ(screen.At(12, 40), (Cell{' ', 2, 0}));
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

}  // namespace
}  // namespace bramble
