/*
 * Checks the picture's escape sequences by running them through a small terminal model. Show reads
 * the output from left to right, with Numbers for the parameters and ApplySgr for the colours, and
 * records what ends up in each cell; Sgr builds the expected colour text apart from the renderer.
 * The tests compare that screen with the cell grid, look for exact bytes where the form of a
 * sequence matters, and take one PictureSlot through repeated, moved and forgotten drawings.
 */
#include "picture/render.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picture/testing/png_writer.h"

namespace bramble::picture {
namespace {

// What a terminal would show after the output: each cell's glyph and its SGR
// colours as sent ("" for the terminal's own). Anything but a cursor move, an
// SGR of numbers, a blank or the half block fails the test.
struct Shown {
  std::string glyph;
  std::string foreground;
  std::string background;
};

struct Screen {
  std::map<std::pair<int, int>, Shown> cells;  // (column, row), from 0
  int colour_changes = 0;                      // SGRs that set a colour
  bool ends_plain = false;
};

// An empty parameter counts as 0, so ESC [ m reads as a reset, as on a terminal. The text 38;5;196
// gives 38, 5 and 196. Show passes in digits and semicolons only.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers{0};
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

// The caller owns both strings, so colours persist from one SGR to the next. With 38, 5, 196, 48,
// 5, 21 the first turn of the loop takes three numbers as the foreground and the second takes
// three as the background.
void ApplySgr(const std::vector<int>& n, std::string& foreground, std::string& background) {
  for (std::size_t i = 0; i < n.size(); ++i) {
    // Joins the code with the count numbers after it and moves i past them, so that the loop does
    // not read a colour's components as codes. A sequence cut short makes at() throw, which fails
    // the test.
    auto take = [&](std::size_t count) {
      std::string value = std::to_string(n[i]);
      for (std::size_t k = 1; k <= count; ++k) value += ";" + std::to_string(n.at(i + k));
      i += count;
      return value;
    };
    const int code = n[i];
    if (code == 0) {
      foreground.clear();
      background.clear();
    } else if ((code == 38 || code == 48) && n.at(i + 1) == 2) {
      (code == 38 ? foreground : background) = take(4);
    } else if ((code == 38 || code == 48) && n.at(i + 1) == 5) {
      (code == 38 ? foreground : background) = take(2);
    } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
      foreground = take(0);
    } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
      background = take(0);
    } else {
      ADD_FAILURE() << "SGR " << code;
    }
  }
}

Screen Show(const std::string& out) {
  Screen screen;
  int column = -1, row = -1;
  std::string foreground = "?", background = "?";  // unknown until set
  std::size_t i = 0;
  while (i < out.size()) {
    if (out.compare(i, 2, "\x1b[") == 0) {
      std::size_t end = i + 2;
      while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
      if (end == out.size()) {
        ADD_FAILURE() << "unfinished sequence at " << i;
        break;
      }
      const std::vector<int> numbers = Numbers(out.substr(i + 2, end - i - 2));
      if (out[end] == 'H') {
        row = numbers.at(0) - 1;
        column = numbers.at(1) - 1;
      } else if (out[end] == 'm') {
        ApplySgr(numbers, foreground, background);
        // An SGR that sets both foreground and background counts once.
        if (numbers != std::vector<int>{0}) ++screen.colour_changes;
        // Worked out anew at each SGR, so it ends up true only if a reset is the last thing in the
        // output.
        screen.ends_plain = numbers == std::vector<int>{0} && end + 1 == out.size();
      } else {
        ADD_FAILURE() << "sequence ending in byte " << int{static_cast<unsigned char>(out[end])};
      }
      i = end + 1;
      continue;
    }
    std::string glyph;
    if (out[i] == ' ') {
      glyph = " ";
    } else if (out.compare(i, 3, "\xE2\x96\x80") == 0) {
      glyph = "\xE2\x96\x80";
    } else {
      ADD_FAILURE() << "byte " << int{static_cast<unsigned char>(out[i])} << " at " << i;
      return screen;
    }
    EXPECT_GE(row, 0) << "a cell drawn before the cursor was placed";
    // A blank shows no foreground, so none is recorded for it; the pen may leave an old one in
    // force there.
    screen.cells[{column, row}] = {glyph, glyph == " " ? "" : foreground, background};
    ++column;
    i += glyph.size();
  }
  return screen;
}

std::string Sgr(ColourMode mode, const TerminalColour& colour, bool background) {
  switch (mode) {
    case ColourMode::kTrueColour:
      return std::string(background ? "48;2;" : "38;2;") + std::to_string(colour.rgb.r) + ";" +
             std::to_string(colour.rgb.g) + ";" + std::to_string(colour.rgb.b);
    case ColourMode::k256:
      return std::string(background ? "48;5;" : "38;5;") + std::to_string(colour.index);
    case ColourMode::k16:
      // Index 1 gives 31 and index 9 gives 91; as backgrounds they give 41 and 101.
      return std::to_string((colour.index < 8 ? 30 + colour.index : 82 + colour.index) +
                            (background ? 10 : 0));
  }
  return {};
}

// Colours whose bytes are control codes: ESC, CSI (0x9b), BEL, NUL.
Image Hostile() {
  Image image{12, 8, {}};
  // The second colour holds 27 and 91, which as raw bytes would be ESC [ and start a sequence.
  const Rgb colours[] = {{27, 155, 7}, {0, 27, 91}, {155, 0, 27}, {7, 7, 0}, {255, 27, 155}};
  for (int i = 0; i < 96; ++i) image.pixels.push_back(colours[(i / 3 + i / 24) % 5]);
  return image;
}

class RenderMode : public ::testing::TestWithParam<ColourMode> {};

TEST_P(RenderMode, DrawsEveryCellOfTheAreaAndNothingElse) {
  const ColourMode mode = GetParam();
  for (const Image& image : {testing::Quadrants(64, 48), Hostile()}) {
    const CellGrid grid = ScaleToCells(image, 20, 9, mode);
    const std::string out = RenderPicture(grid, 5, 3);
    EXPECT_EQ(out.substr(0, 4), "\x1b[0m");
    const Screen screen = Show(out);
    EXPECT_TRUE(screen.ends_plain);
    // The loops below look up each cell of the grid, so with exactly 180 recorded there is none
    // outside the area.
    EXPECT_EQ(screen.cells.size(), 20u * 9u);
    for (int row = 0; row < grid.rows; ++row) {
      for (int column = 0; column < grid.columns; ++column) {
        SCOPED_TRACE(::testing::Message() << "cell " << column << "," << row);
        const auto shown = screen.cells.find({5 + column, 3 + row});
        ASSERT_NE(shown, screen.cells.end());
        const Cell* cell = grid.At(column, row);
        if (cell == nullptr) {
          EXPECT_EQ(shown->second.glyph, " ");
          EXPECT_EQ(shown->second.background, "");
        } else if (cell->upper == cell->lower) {
          EXPECT_EQ(shown->second.glyph, " ");
          EXPECT_EQ(shown->second.background, Sgr(mode, cell->lower, true));
        } else {
          EXPECT_EQ(shown->second.glyph, "\xE2\x96\x80");
          EXPECT_EQ(shown->second.foreground, Sgr(mode, cell->upper, false));
          EXPECT_EQ(shown->second.background, Sgr(mode, cell->lower, true));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderMode,
                         ::testing::Values(ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16));

TEST(Render, SendsAColourOnlyWhereItChanges) {
  // The quadrants fill the area: each row starts on one colour and changes once.
  const CellGrid grid = ScaleToCells(testing::Quadrants(64, 48), 16, 6, ColourMode::kTrueColour);
  // Pen keeps its colours across cursor moves, and a row starts on another colour than the one
  // before it ended on, so each of the 6 rows costs two changes.
  const Screen screen = Show(RenderPicture(grid, 0, 0));
  // Red then green on each upper row, blue then white on each lower one.
  EXPECT_EQ(screen.colour_changes, 6 * 2);
  const std::string out = RenderPicture(grid, 0, 0);
  // Four bytes of reset, then six of cursor move. Terminal positions count from 1, the arguments
  // of RenderPicture from 0.
  EXPECT_EQ(out.substr(0, 10), "\x1b[0m\x1b[1;1H");
  EXPECT_NE(out.find("\x1b[2;1H"), std::string::npos);
}

TEST(Render, SplitCellsUseTheHalfBlock) {
  // Three cell rows hold six half rows, one for each pixel row. The colours change after the
  // third, so the middle cell row has red over blue: 196 and 21 in 256 colours.
  const CellGrid grid = ScaleToCells(testing::Quadrants(8, 6), 8, 3, ColourMode::k256);
  const std::string out = RenderPicture(grid, 0, 0);
  EXPECT_NE(out.find("\x1b[38;5;196;48;5;21m\xE2\x96\x80"), std::string::npos) << out;
}

TEST(PictureSlot, DrawsOnlyWhatIsNotShownAlready) {
  auto grid =
      std::make_shared<const CellGrid>(ScaleToCells(testing::Quadrants(8, 6), 8, 3, ColourMode::k256));
  // Equal contents in another object: the slot compares pointers, so this counts as a new picture.
  auto other = std::make_shared<const CellGrid>(*grid);
  PictureSlot slot;
  std::string out;
  EXPECT_FALSE(slot.Draw(out, nullptr, 0, 0));
  EXPECT_TRUE(slot.Draw(out, grid, 0, 0));
  // The literal is split after the escape because 7 and 8 are hex digits, which \x1b would
  // otherwise take in.
  EXPECT_EQ(out,
            "\x1b"
            "7" +
                RenderPicture(*grid, 0, 0) +
                "\x1b"
                "8");
  out.clear();
  EXPECT_FALSE(slot.Draw(out, grid, 0, 0));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(slot.Draw(out, grid, 1, 0));
  EXPECT_TRUE(slot.Draw(out, grid, 1, 2));
  EXPECT_TRUE(slot.Draw(out, other, 1, 2));
  out.clear();
  // Forget drops the grid but keeps the position. The empty pointer left behind equals no real
  // grid, so the same drawing is sent again.
  slot.Forget();
  EXPECT_TRUE(slot.Draw(out, other, 1, 2));
  EXPECT_EQ(out,
            "\x1b"
            "7" +
                RenderPicture(*other, 1, 2) +
                "\x1b"
                "8");
}

}  // namespace
}  // namespace bramble::picture
