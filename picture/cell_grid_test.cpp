#include "picture/cell_grid.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string_view>
#include <vector>

#include "picture/testing/png_writer.h"

namespace bramble::picture {
namespace {

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// The halves of a cell of the picture; a failure, not a crash, in a margin.
const Cell& CellOf(const CellGrid& grid, int column, int row) {
  static const Cell kNone{{{1, 2, 3}, 0}, {{1, 2, 3}, 0}};
  const Cell* cell = grid.At(column, row);
  if (cell == nullptr) ADD_FAILURE() << "no picture at " << column << "," << row;
  return cell != nullptr ? *cell : kNone;
}

TEST(FitToArea, KeepsTheShapeWithTwoPixelsToACell) {
  struct Case {
    int width, height, columns, rows;
    PictureSize size;
  };
  const Case cases[] = {
      {64, 48, 16, 6, {16, 6}},     {64, 48, 30, 6, {16, 6}},      {64, 48, 16, 20, {16, 6}},
      {320, 240, 80, 24, {64, 24}}, {640, 480, 40, 15, {40, 15}},  {640, 480, 200, 60, {160, 60}},
      {320, 240, 1, 1, {1, 1}},     {10, 10, 100, 100, {100, 50}}, {0, 10, 10, 10, {0, 0}},
      {10, 10, 0, 10, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " in " << c.columns << "x" << c.rows);
    EXPECT_EQ(FitToArea(c.width, c.height, c.columns, c.rows), c.size);
  }
}

TEST(Resample, AveragesInLinearLight) {
  // Half red, half black: half the light of red, which sRGB writes as 188.
  const Image half = Resample(Image{2, 1, {kRed, {0, 0, 0}}}, 1, 1);
  EXPECT_EQ(half.pixels[0], (Rgb{188, 0, 0}));
  // Three pixels into two: the second covers half the middle white pixel and
  // the black one, a third of white's light (156 in sRGB).
  const Image thirds = Resample(Image{3, 1, {kWhite, kWhite, {0, 0, 0}}}, 2, 1);
  EXPECT_EQ(thirds.pixels[0], kWhite);
  EXPECT_EQ(thirds.pixels[1], (Rgb{156, 156, 156}));
  // A colour averaged with itself stays as it is, in every channel.
  const Rgb mid{128, 64, 200};
  EXPECT_EQ(Resample(Image{3, 1, {mid, mid, mid}}, 2, 1).pixels, (std::vector<Rgb>{mid, mid}));
  // Larger: each source pixel repeated.
  const Image larger = Resample(Image{2, 1, {kRed, kBlue}}, 4, 2);
  EXPECT_EQ(larger.pixels, (std::vector<Rgb>{kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue}));
}

// Where the picture of the four quadrants (red, green / blue, white) stands
// in an area, and the colours of cells' halves: an RGB in true colour, a
// palette index in 256 colours.
TEST(ScaleToCells, DrawsThePictureCentredInTheArea) {
  struct Place {
    int column, row;
  };
  struct Case {
    const char* name;
    int width, height, columns, rows;  // the image, the area
    ColourMode mode;
    int left, top, picture_columns, picture_rows;
    std::vector<Place> margins;  // cells of the area with no picture
  };
  constexpr auto kTrue = ColourMode::kTrueColour;
  const Case cases[] = {
      {"true colour", 64, 48, 16, 6, kTrue, 0, 0, 16, 6, {{16, 0}, {0, 6}}},
      {"256 colours", 64, 48, 16, 6, ColourMode::k256, 0, 0, 16, 6, {{16, 0}}},
      {"split cells", 8, 6, 8, 3, kTrue, 0, 0, 8, 3, {{8, 0}}},
      {"wide area", 64, 48, 30, 6, kTrue, 7, 0, 16, 6, {{6, 0}, {23, 5}}},
      {"tall area", 64, 48, 16, 20, kTrue, 0, 7, 16, 6, {{0, 6}, {15, 13}}},
      {"empty area", 64, 48, 0, 6, kTrue, 0, 0, 0, 0, {{0, 0}}},
  };
  enum Half { kUpper, kLower };
  struct Colour {
    const char* grid;  // the case's name
    int column, row;
    Half half;
    Rgb rgb;    // in true colour
    int index;  // in 256 colours
  };
  const Colour colours[] = {
      {"true colour", 0, 0, kUpper, kRed, 0},
      {"true colour", 7, 2, kLower, kRed, 0},
      {"true colour", 8, 0, kUpper, kGreen, 0},
      {"true colour", 15, 2, kLower, kGreen, 0},
      {"true colour", 0, 3, kUpper, kBlue, 0},
      {"true colour", 7, 5, kLower, kBlue, 0},
      {"true colour", 8, 3, kUpper, kWhite, 0},
      {"true colour", 15, 5, kLower, kWhite, 0},
      {"256 colours", 3, 1, kUpper, {}, 196},
      {"256 colours", 12, 1, kLower, {}, 46},
      {"256 colours", 3, 4, kUpper, {}, 21},
      {"256 colours", 12, 4, kLower, {}, 231},
      // 8x6 pixels in 8x3 cells: the quadrants meet inside the middle row.
      {"split cells", 0, 1, kUpper, kRed, 0},
      {"split cells", 0, 1, kLower, kBlue, 0},
      {"split cells", 7, 1, kUpper, kGreen, 0},
      {"split cells", 7, 1, kLower, kWhite, 0},
      {"wide area", 7, 0, kUpper, kRed, 0},
      {"wide area", 22, 5, kLower, kWhite, 0},
      {"tall area", 0, 7, kUpper, kRed, 0},
      {"tall area", 15, 12, kLower, kWhite, 0},
  };
  std::size_t colours_checked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CellGrid grid = ScaleToCells(testing::Quadrants(c.width, c.height), c.columns, c.rows, c.mode);
    EXPECT_EQ(grid.left, c.left);
    EXPECT_EQ(grid.top, c.top);
    ASSERT_EQ(grid.picture_columns, c.picture_columns);
    ASSERT_EQ(grid.picture_rows, c.picture_rows);
    EXPECT_EQ(grid.cells.size(), static_cast<std::size_t>(c.picture_columns * c.picture_rows));
    for (const Place& margin : c.margins) {
      EXPECT_EQ(grid.At(margin.column, margin.row), nullptr) << margin.column << "," << margin.row;
    }
    for (const Colour& colour : colours) {
      if (std::string_view(colour.grid) != c.name) continue;
      ++colours_checked;
      SCOPED_TRACE(::testing::Message()
                   << colour.column << "," << colour.row << (colour.half ? " lower" : ""));
      const Cell& cell = CellOf(grid, colour.column, colour.row);
      const TerminalColour& half = colour.half == kUpper ? cell.upper : cell.lower;
      if (c.mode == kTrue) {
        EXPECT_EQ(half.rgb, colour.rgb);
      } else {
        EXPECT_EQ(half.index, colour.index);
      }
    }
  }
  EXPECT_EQ(colours_checked, std::size(colours)) << "a colour names no case";
}

}  // namespace
}  // namespace bramble::picture
