#include "menu/menu_picture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/testing/temp_front_end.h"
#include "picture/testing/png_writer.h"

namespace bramble {
namespace {

using picture::Rgb;
using testing::TempFrontEnd;

// What a true-colour terminal shows after the bytes: each cell written, with
// its glyph and colours. Knows the cursor address, SGR 0, 38;2 and 48;2, and
// ESC 7 / ESC 8.
struct ShownCell {
  std::string glyph;
  Rgb upper;
  Rgb lower;
};
using Shown = std::map<std::pair<int, int>, ShownCell>;  // (row, column), from 0

Shown Interpret(std::string_view bytes) {
  Shown shown;
  int row = 0, column = 0;
  Rgb fg{255, 255, 255}, bg{0, 0, 0};
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
      i += 2;
      continue;
    }
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      const std::size_t end = bytes.find_first_of("Hm", i + 2);
      std::vector<int> numbers;
      std::string_view list = bytes.substr(i + 2, end - i - 2);
      while (!list.empty()) {
        const std::size_t semicolon = list.find(';');
        numbers.push_back(std::stoi(std::string(list.substr(0, semicolon))));
        list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
      }
      if (bytes[end] == 'H') {
        row = numbers.at(0) - 1;
        column = numbers.at(1) - 1;
      } else {
        for (std::size_t n = 0; n < numbers.size(); ++n) {
          if (numbers[n] == 0) fg = {255, 255, 255}, bg = {0, 0, 0};
          if ((numbers[n] == 38 || numbers[n] == 48) && numbers.at(n + 1) == 2) {
            const Rgb colour{static_cast<std::uint8_t>(numbers.at(n + 2)),
                             static_cast<std::uint8_t>(numbers.at(n + 3)),
                             static_cast<std::uint8_t>(numbers.at(n + 4))};
            (numbers[n] == 38 ? fg : bg) = colour;
            n += 4;
          }
        }
      }
      i = end + 1;
      continue;
    }
    const std::size_t length = (bytes[i] & 0x80) == 0 ? 1 : (bytes[i] & 0xF0) == 0xE0 ? 3 : 2;
    // A half block in the upper pixel's colour on the lower's; a blank is
    // two pixels of its background.
    const std::string glyph(bytes.substr(i, length));
    shown[{row, column}] = {glyph, glyph == " " ? bg : fg, bg};
    ++column;
    i += length;
  }
  return shown;
}

// The picture's cells (none of its colours is black, the margins' colour),
// and the box around them.
struct Box {
  int top = 1 << 30, left = 1 << 30, bottom = -1, right = -1;
};
Box PictureBox(const Shown& shown) {
  Box box;
  for (const auto& [place, cell] : shown) {
    if (cell.upper == Rgb{} && cell.lower == Rgb{}) continue;
    box.top = std::min(box.top, place.first);
    box.bottom = std::max(box.bottom, place.first);
    box.left = std::min(box.left, place.second);
    box.right = std::max(box.right, place.second);
  }
  return box;
}

std::string Drawn(MenuPicture& picture, int columns, int lines) {
  std::string out;
  picture.AppendTo(out, columns, lines);
  return out;
}

TEST(MenuPicture, AScreenshotIsDrawnInHalfBlocksBesideTheListInItsColours) {
  TempFrontEnd dir;
  picture::testing::WritePng("shot.png", picture::testing::Quadrants(64, 48));
  MenuPicture shown(picture::ColourMode::kTrueColour);
  const ScreenArea area = MenuLayout::For(200, 60).picture_area;
  shown.Show("shot.png", area);
  // The first look only asks the cache's thread: nothing is drawn yet.
  EXPECT_EQ(Drawn(shown, 200, 60), "");
  ASSERT_TRUE(shown.WaitUntilIdle());
  const std::string bytes = Drawn(shown, 200, 60);
  const Shown cells = Interpret(bytes);
  ASSERT_FALSE(area.empty());
  for (const auto& [place, cell] : cells) {
    // The interpreter counts from 0, the area from 1.
    EXPECT_TRUE(place.first >= area.row - 1 && place.first < area.row - 1 + area.rows &&
                place.second >= area.column - 1 && place.second < area.column - 1 + area.columns)
        << place.first << "," << place.second;
  }
  const Box box = PictureBox(cells);
  ASSERT_GE(box.bottom, box.top);
  // 4:3 in the area: as tall or as wide as it.
  EXPECT_TRUE(box.bottom - box.top + 1 == area.rows || box.right - box.left + 1 == area.columns);
  const struct {
    int row, column;
    Rgb colour;
  } corners[] = {{box.top, box.left, {255, 0, 0}},
                 {box.top, box.right, {0, 255, 0}},
                 {box.bottom, box.left, {0, 0, 255}},
                 {box.bottom, box.right, {255, 255, 255}}};
  for (const auto& corner : corners) {
    const ShownCell& cell = cells.at({corner.row, corner.column});
    EXPECT_EQ(cell.upper, corner.colour) << corner.row << "," << corner.column;
    EXPECT_EQ(cell.lower, corner.colour) << corner.row << "," << corner.column;
  }
  // Drawn once: the next paints send nothing for it.
  EXPECT_EQ(Drawn(shown, 200, 60), "");
  // No picture: the area goes back to the menu's black.
  shown.Show("", area);
  const Shown erased = Interpret(Drawn(shown, 200, 60));
  EXPECT_EQ(erased.size(), static_cast<std::size_t>(area.columns * area.rows));
  for (const auto& [place, cell] : erased) EXPECT_EQ(cell.glyph, " ");
  EXPECT_EQ(Drawn(shown, 200, 60), "");
}

TEST(MenuPicture, TwoPixelsOfACellAreAnUpperHalfBlockOnTheLowerOnesColour) {
  TempFrontEnd dir;
  // 64 x 40 in an area of 118 x 20 cells: one pixel to a half cell, red rows
  // over blue ones.
  picture::Image stripes{64, 40, {}};
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) stripes.pixels.push_back(y % 2 == 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255});
  }
  picture::testing::WritePng("stripes.png", stripes);
  MenuPicture shown(picture::ColourMode::kTrueColour);
  shown.Show("stripes.png", ScreenArea{82, 3, 118, 20});
  Drawn(shown, 200, 60);
  ASSERT_TRUE(shown.WaitUntilIdle());
  const Shown cells = Interpret(Drawn(shown, 200, 60));
  const Box box = PictureBox(cells);
  EXPECT_EQ(box.right - box.left + 1, 64);
  EXPECT_EQ(box.bottom - box.top + 1, 20);
  for (const auto& place : {std::pair{box.top, box.left}, std::pair{box.top + 7, box.left + 30},
                            std::pair{box.bottom, box.right}}) {
    const ShownCell& cell = cells.at(place);
    EXPECT_EQ(cell.glyph, "\xE2\x96\x80");
    EXPECT_EQ(cell.upper, (Rgb{255, 0, 0}));
    EXPECT_EQ(cell.lower, (Rgb{0, 0, 255}));
  }
}

TEST(MenuPicture, WithoutRoomItIsOnlyOnTheWholeScreen) {
  TempFrontEnd dir;
  picture::testing::WritePng("shot.png", picture::testing::Quadrants(64, 48));
  MenuPicture shown(picture::ColourMode::kTrueColour);
  for (const int lines : {24, 25}) {
    const MenuLayout layout = MenuLayout::For(80, lines);
    EXPECT_TRUE(layout.picture_area.empty());
    shown.Show("shot.png", layout.picture_area);
    EXPECT_EQ(Drawn(shown, 80, lines), "");
    shown.Show("shot.png", WholeScreenPictureArea(layout));
    Drawn(shown, 80, lines);
    ASSERT_TRUE(shown.WaitUntilIdle());
    const Shown cells = Interpret(Drawn(shown, 80, lines));
    const Box box = PictureBox(cells);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.bottom, layout.count_row - 2);  // above the count line, which names the game
    EXPECT_EQ(cells.at({0, box.left}).upper, (Rgb{255, 0, 0}));
    EXPECT_EQ(cells.at({box.bottom, box.right}).lower, (Rgb{255, 255, 255}));
    // The whole screen's picture is not erased by blanks: the menu's redraw
    // clears it, and tells the overlay so.
    shown.Forget();
  }
  // A file that is no PNG draws nothing.
  TempFrontEnd::WriteBytes("bad.png", "not a picture");
  shown.Show("bad.png", WholeScreenPictureArea(MenuLayout::For(80, 25)));
  Drawn(shown, 80, 25);
  ASSERT_TRUE(shown.WaitUntilIdle());
  EXPECT_EQ(Drawn(shown, 80, 25), "");
}

}  // namespace
}  // namespace bramble
