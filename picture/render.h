// The escape sequences that draw a cell grid on a terminal: a cursor move to
// each row of the area, SGR colours (38;2 / 48;2 in true colour, 38;5 / 48;5
// in 256 colours, 30-37 / 90-97 and 40-47 / 100-107 in 16), each sent only
// where it changes, blanks in the terminal's own colours in the margins, and
// SGR 0 at the start and at the end. Nothing of the image reaches the output but the numbers
// of its colours.
#pragma once

#include <memory>
#include <string>

#include "picture/cell_grid.h"

namespace bramble::picture {

// Draws the grid's whole area with its top left cell at (column, row) of the
// screen, counted from 0.
void AppendPicture(std::string& out, const CellGrid& grid, int column, int row);
std::string RenderPicture(const CellGrid& grid, int column, int row);

// What one place of the screen shows, so that a key that leaves the picture
// as it is sends nothing for it: the cache hands out the same grid until the
// file, the area or the colour mode changes.
class PictureSlot {
 public:
  // Appends the drawing of `grid` at (column, row) unless that grid is drawn
  // there already; true if it appended. The drawing is put between a save
  // and a restore of the cursor (ESC 7, ESC 8), so that a screen library
  // such as ncurses finds the cursor where it left it.
  bool Draw(std::string& out, const std::shared_ptr<const CellGrid>& grid, int column, int row);
  // The area was drawn over or the screen cleared: the next Draw draws.
  void Forget();

 private:
  std::shared_ptr<const CellGrid> shown_;
  int column_ = -1;
  int row_ = -1;
};

}  // namespace bramble::picture
