#include "picture/render.h"

#include <charconv>

namespace bramble::picture {
namespace {

constexpr char kUpperHalf[] = "\xE2\x96\x80";  // U+2580 in UTF-8

void AppendNumber(std::string& out, int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendColour(std::string& out, ColourMode mode, const TerminalColour& colour, bool background) {
  switch (mode) {
    case ColourMode::kTrueColour:
      out += background ? "48;2;" : "38;2;";
      AppendNumber(out, colour.rgb.r);
      out += ';';
      AppendNumber(out, colour.rgb.g);
      out += ';';
      AppendNumber(out, colour.rgb.b);
      return;
    case ColourMode::k256:
      out += background ? "48;5;" : "38;5;";
      AppendNumber(out, colour.index);
      return;
    case ColourMode::k16:
      AppendNumber(out, (colour.index < 8 ? 30 : 90 - 8) + colour.index + (background ? 10 : 0));
      return;
  }
}

// The colours the terminal draws with now, so that each is sent only when
// it changes.
class Pen {
 public:
  // Starts from the terminal's own colours and no bold, reverse or other
  // attribute that the screen was left with.
  Pen(std::string& out, ColourMode mode) : out_(out), mode_(mode) { out_ += "\x1b[0m"; }

  // `foreground` nullptr: a blank, drawn in any foreground.
  void Use(const TerminalColour* foreground, const TerminalColour& background) {
    const bool new_foreground = foreground != nullptr && (!has_foreground_ || *foreground != foreground_);
    const bool new_background = !has_background_ || background != background_;
    if (!new_foreground && !new_background) return;
    out_ += "\x1b[";
    if (new_foreground) AppendColour(out_, mode_, *foreground, false);
    if (new_foreground && new_background) out_ += ';';
    if (new_background) AppendColour(out_, mode_, background, true);
    out_ += 'm';
    if (new_foreground) foreground_ = *foreground;
    has_foreground_ = has_foreground_ || new_foreground;
    background_ = background;
    has_background_ = true;
    plain_ = false;
  }

  // The terminal's own colours, for the margins.
  void Plain() {
    if (plain_) return;
    out_ += "\x1b[0m";
    plain_ = true;
    has_foreground_ = false;
    has_background_ = false;
  }

 private:
  std::string& out_;
  ColourMode mode_;
  bool plain_ = true;  // in the terminal's own colours
  bool has_foreground_ = false;
  bool has_background_ = false;
  TerminalColour foreground_;
  TerminalColour background_;
};

}  // namespace

void AppendPicture(std::string& out, const CellGrid& grid, int column, int row) {
  Pen pen(out, grid.mode);
  for (int y = 0; y < grid.rows; ++y) {
    out += "\x1b[";
    AppendNumber(out, row + y + 1);
    out += ';';
    AppendNumber(out, column + 1);
    out += 'H';
    for (int x = 0; x < grid.columns; ++x) {
      const Cell* cell = grid.At(x, y);
      if (cell == nullptr) {
        pen.Plain();
        out += ' ';
      } else if (cell->upper == cell->lower) {
        // One colour: a blank on it leaves the foreground as it is.
        pen.Use(nullptr, cell->lower);
        out += ' ';
      } else {
        pen.Use(&cell->upper, cell->lower);
        out += kUpperHalf;
      }
    }
  }
  out += "\x1b[0m";
}

std::string RenderPicture(const CellGrid& grid, int column, int row) {
  std::string out;
  AppendPicture(out, grid, column, row);
  return out;
}

bool PictureSlot::Draw(std::string& out, const std::shared_ptr<const CellGrid>& grid, int column, int row) {
  if (grid == nullptr || (grid == shown_ && column == column_ && row == row_)) return false;
  // The cursor and attributes back as they were (DECSC, DECRC): the screen's
  // library goes on from where it knows it left them.
  out +=
      "\x1b"
      "7";
  AppendPicture(out, *grid, column, row);
  out +=
      "\x1b"
      "8";
  shown_ = grid;
  column_ = column;
  row_ = row;
  return true;
}

void PictureSlot::Forget() { shown_.reset(); }

}  // namespace bramble::picture
