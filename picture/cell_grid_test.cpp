#include "picture/cell_grid.h"

#include <gtest/gtest.h>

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

TEST(ScaleToCells, DrawsTheQuadrantsInTrueColour) {
  const CellGrid grid = ScaleToCells(testing::Quadrants(64, 48), 16, 6, ColourMode::kTrueColour);
  ASSERT_EQ(grid.picture_columns, 16);
  ASSERT_EQ(grid.picture_rows, 6);
  EXPECT_EQ(CellOf(grid, 0, 0).upper.rgb, kRed);
  EXPECT_EQ(CellOf(grid, 7, 2).lower.rgb, kRed);
  EXPECT_EQ(CellOf(grid, 8, 0).upper.rgb, kGreen);
  EXPECT_EQ(CellOf(grid, 15, 2).lower.rgb, kGreen);
  EXPECT_EQ(CellOf(grid, 0, 3).upper.rgb, kBlue);
  EXPECT_EQ(CellOf(grid, 7, 5).lower.rgb, kBlue);
  EXPECT_EQ(CellOf(grid, 8, 3).upper.rgb, kWhite);
  EXPECT_EQ(CellOf(grid, 15, 5).lower.rgb, kWhite);
}

TEST(ScaleToCells, DrawsTheQuadrantsIn256Colours) {
  const CellGrid grid = ScaleToCells(testing::Quadrants(64, 48), 16, 6, ColourMode::k256);
  EXPECT_EQ(CellOf(grid, 3, 1).upper.index, 196);
  EXPECT_EQ(CellOf(grid, 12, 1).lower.index, 46);
  EXPECT_EQ(CellOf(grid, 3, 4).upper.index, 21);
  EXPECT_EQ(CellOf(grid, 12, 4).lower.index, 231);
}

TEST(ScaleToCells, SplitsACellBetweenTwoColours) {
  // 8x6 pixels, the quadrants meeting at row 3: in 4x3 cells (8x6 halves) the
  // middle row's cells are red above and blue below.
  const CellGrid grid = ScaleToCells(testing::Quadrants(8, 6), 8, 3, ColourMode::kTrueColour);
  ASSERT_EQ(grid.picture_rows, 3);
  EXPECT_EQ(CellOf(grid, 0, 1).upper.rgb, kRed);
  EXPECT_EQ(CellOf(grid, 0, 1).lower.rgb, kBlue);
  EXPECT_EQ(CellOf(grid, 7, 1).upper.rgb, kGreen);
  EXPECT_EQ(CellOf(grid, 7, 1).lower.rgb, kWhite);
}

TEST(ScaleToCells, CentresThePictureInTheArea) {
  const Image image = testing::Quadrants(64, 48);
  const CellGrid wide = ScaleToCells(image, 30, 6, ColourMode::kTrueColour);
  EXPECT_EQ(wide.left, 7);
  EXPECT_EQ(wide.top, 0);
  EXPECT_EQ(wide.At(6, 0), nullptr);
  EXPECT_EQ(CellOf(wide, 7, 0).upper.rgb, kRed);
  EXPECT_EQ(CellOf(wide, 22, 5).lower.rgb, kWhite);
  EXPECT_EQ(wide.At(23, 5), nullptr);

  const CellGrid tall = ScaleToCells(image, 16, 20, ColourMode::kTrueColour);
  EXPECT_EQ(tall.left, 0);
  EXPECT_EQ(tall.top, 7);
  EXPECT_EQ(tall.At(0, 6), nullptr);
  EXPECT_EQ(CellOf(tall, 0, 7).upper.rgb, kRed);
  EXPECT_EQ(CellOf(tall, 15, 12).lower.rgb, kWhite);
  EXPECT_EQ(tall.At(15, 13), nullptr);
}

TEST(ScaleToCells, AnEmptyAreaHasNoPicture) {
  const CellGrid grid = ScaleToCells(testing::Quadrants(64, 48), 0, 6, ColourMode::kTrueColour);
  EXPECT_EQ(grid.picture_columns, 0);
  EXPECT_TRUE(grid.cells.empty());
  EXPECT_EQ(grid.At(0, 0), nullptr);
}

}  // namespace
}  // namespace bramble::picture
