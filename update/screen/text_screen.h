// The PC text screen as a pure, deterministic model: cells of a code page
// 437 byte and a colour, a cursor, the scrolling window of every row but the
// last. 80x25 as the PC's unless made another size (the menu takes the
// terminal's). Nothing here knows a terminal exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bramble {

// The PC's screen, the size a TextScreen has unless told otherwise.
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kWindowRows = 24;  // rows 1-24 scroll; row 25 never does

struct Cell {
  std::uint8_t code = ' ';      // code page 437 byte
  std::uint8_t foreground = 7;  // 0-15, 16-31 the same colours blinking
  std::uint8_t background = 0;  // 0-7
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Told about every change of the cells, in order, and about the end of each
// text written (the terminal may paint after a text).
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // Cells column to column + count - 1 of the row were written, left to
  // right; by default each is told of in turn, as one cell written.
  virtual void CellsWritten(int column, int row, int count) {
    for (int k = 0; k < count; ++k) CellWritten(column + k, row);
  }
  virtual void CellWritten(int /*column*/, int /*row*/) {}
  virtual void WindowChanged() = 0;  // scrolled or cleared: many cells at once
  virtual void TextWritten() {}      // the last cell of a WriteText is in place
};

class TextScreen {
 public:
  // The smallest screen there can be: one column, a window row and the last row.
  static constexpr int kLeastColumns = 1;
  static constexpr int kLeastRows = 2;

  TextScreen() : TextScreen(kColumns, kRows) {}
  // A screen of this many columns and rows (raised to the least there can be).
  TextScreen(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Another size: every cell blank in the current colours, the cursor at 1,1.
  // The observer is told as of a clear.
  void Resize(int columns, int rows);

  void SetObserver(ScreenObserver* observer) { observer_ = observer; }
  ScreenObserver* observer() const { return observer_; }

  // Colours. Setting the foreground leaves the background alone.
  void SetForeground(int colour);
  void SetBackground(int colour);
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // Places the cursor: column 1-80, row 1-25 on the PC's screen (clamped
  // into range).
  void Locate(int column, int row);
  int cursor_row() const { return row_; }
  // One past the last column when the cursor stands past the end of its row.
  int cursor_column() const { return column_; }

  // Writes bytes at the cursor. When the text is longer than the cells left on
  // the row and the cursor is not in column 1, the line is ended first.
  void WriteText(std::string_view text);
  // Writes a number as the sign slot (blank or "-"), its digits and a blank.
  void WriteNumber(long long value);
  // Moves to column 1 of the next row; from the window's last row (24 on the
  // PC's screen) or the row below it, the window scrolls up by one instead
  // and the cursor goes to column 1 of the window's last row.
  void LineEnd();
  // Blanks the window (rows 1-24 on the PC's screen) in the current colours;
  // the last row stays. Cursor to 1,1.
  void Clear();

  const Cell& At(int column, int row) const { return cells_[static_cast<std::size_t>(Index(column, row))]; }
  // The text of a row (a byte a column), or of part of it.
  std::string RowText(int row) const;
  std::string RowText(int column, int row, int length) const;
  // The row's text with trailing blanks removed.
  std::string TrimmedRow(int row) const;

  // A character beyond code page 437 for the cell at column, row: shown there
  // in place of the cell's code by a terminal that can show any character
  // (a file name as it is), the code standing for it elsewhere. It goes when
  // the cell is written again, cleared or scrolled. Only the menu sets any.
  void SetGlyph(int column, int row, char32_t glyph);
  // The cell's character beyond code page 437, or 0.
  char32_t GlyphAt(int column, int row) const;

  // Count of single-cell writes since the start (wipes, trails, reports).
  std::uint64_t writes() const { return writes_; }

 private:
  int Index(int column, int row) const { return (row - 1) * columns_ + (column - 1); }
  int window_rows() const { return rows_ - 1; }
  void DropGlyphs(int from, int to);  // of the cells by index, from up to before to

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  std::vector<std::pair<int, char32_t>> glyphs_;  // by cell index; a few at most

  int foreground_ = 7;
  int background_ = 0;
  int row_ = 1;
  int column_ = 1;
  std::uint64_t writes_ = 0;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace bramble
