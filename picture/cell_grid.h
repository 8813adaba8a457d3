// A picture scaled into an area of terminal cells, two pixels to a cell: the
// upper half block (U+2580) in the upper pixel's colour on the lower pixel's.
// A cell is about twice as tall as it is wide, so each half is square and
// the picture keeps its shape: fitted into the area and centred in it.
#pragma once

#include <vector>

#include "picture/colour.h"
#include "picture/png_image.h"

namespace bramble::picture {

struct Cell {
  TerminalColour upper;
  TerminalColour lower;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellGrid {
  ColourMode mode = ColourMode::kTrueColour;
  int columns = 0;  // the area
  int rows = 0;
  int left = 0;  // the picture's place in the area
  int top = 0;
  int picture_columns = 0;
  int picture_rows = 0;
  std::vector<Cell> cells;  // the picture's, row by row

  // The cell at a place of the area; nullptr in the margins around the picture.
  const Cell* At(int column, int row) const;
};

struct PictureSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The largest picture of the image's shape that fits the area, in cells
// (each one pixel wide and two tall); zero where the area or image is empty.
PictureSize FitToArea(int image_width, int image_height, int columns, int rows);

// The image resampled to width x height by area averaging (a box filter) in
// linear light, so that fine detail keeps its brightness when made smaller.
Image Resample(const Image& image, int width, int height);

CellGrid ScaleToCells(const Image& image, int columns, int rows, ColourMode mode);

}  // namespace bramble::picture
