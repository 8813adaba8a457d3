// The painting of TerminalConsole: the screen's cells as looks, and the bytes that show them.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/cp437.h"
#include "update/screen/terminal_codes.h"
#include "update/screen/terminal_console.h"

// Real functions rather than ncurses' macros, which would clash with names
// such as clear, erase, move and timeout.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bramble {

using terminal_codes::AppendAttributes;
using terminal_codes::AppendClear;
using terminal_codes::AppendClearToLineEnd;
using terminal_codes::AppendColours;
using terminal_codes::AppendCursorAddress;
using terminal_codes::kBlink;
using terminal_codes::kBold;
using terminal_codes::kKeyWaitMilliseconds;
using terminal_codes::kReverse;

namespace {

// PC colour numbers in curses' order (the PC has blue where curses has red).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

const char kTooSmall[] = "Terminal too small: 80x25 needed";

}  // namespace

void TerminalConsole::DrawCell(int column, int row) {
  if (row > visible_rows_ || column > visible_columns_) return;
  if (too_small_ && row == visible_rows_) return;  // the hint stands there
  const Cell& cell = screen_.At(column, row);
  const std::size_t at = CellIndex(column - 1, row - 1);
  DrawnCell& drawn = drawn_[at];
  const char32_t beyond = screen_.GlyphAt(column, row);
  if (drawn.valid && drawn.cell == cell && drawn.glyph == beyond) return;
  drawn = {cell, beyond, true};

  const int colour = cell.foreground & 15;
  Look look;
  look.valid = true;
  if (cell.foreground >= 16) look.attributes |= kBlink;
  if (colours_) {
    if (!bright_colours_ && colour >= 8) look.attributes |= kBold;
    look.foreground =
        static_cast<std::uint8_t>(kCursesColour[colour & 7] + (bright_colours_ && colour >= 8 ? 8 : 0));
    look.background = static_cast<std::uint8_t>(kCursesColour[cell.background & 7]);
  } else if (colour >= 8) {
    look.attributes |= kBold;
  }
  // A character in the colour of its background cannot be seen; it is shown
  // as the blank it looks like (also on a terminal without colours).
  if (colour != cell.background) {
    const char32_t unicode = beyond != 0 && wide_glyphs_ ? beyond : Cp437Glyph(cell.code);
    if (wide_glyphs_ || unicode < 127) {
      look.glyph = unicode;
    } else {
      look.glyph = cell.code == 255 ? U' ' : U'?';
    }
  }
  if (wanted_[at] == look) return;
  wanted_[at] = look;
  row_changed_[static_cast<std::size_t>(row - 1)] = 1;
  changed_ = true;
}

void TerminalConsole::TakeWrittenRows() {
  if (!any_row_written_) return;
  any_row_written_ = false;
  for (int row = 1; row <= grid_rows_; ++row) {
    char& written = rows_written_[static_cast<std::size_t>(row - 1)];
    if (written == 0) continue;
    written = 0;
    for (int column = 1; column <= visible_columns_; ++column) DrawCell(column, row);
  }
}

void TerminalConsole::DrawAll() {
  std::fill(rows_written_.begin(), rows_written_.end(), 0);
  any_row_written_ = false;
  for (int row = 1; row <= visible_rows_; ++row) {
    for (int column = 1; column <= visible_columns_; ++column) DrawCell(column, row);
  }
  if (too_small_ && visible_rows_ > 0) {
    hint_due_ = true;
    changed_ = true;
  }
}

void TerminalConsole::ComposePicture() {
  changed_ = false;
  for (int row = 0; row < visible_rows_; ++row) {
    if (row_changed_[static_cast<std::size_t>(row)] == 0) continue;
    row_changed_[static_cast<std::size_t>(row)] = 0;
    for (int column = 0; column < visible_columns_; ++column) {
      const std::size_t at = CellIndex(column, row);
      const Look& look = wanted_[at];
      if (!look.valid) continue;
      // A cell that stays as it is costs nothing, but one that stands
      // between the cursor and a change close by in the same pen is written
      // again: fewer bytes than placing the cursor past it.
      if (shown_[at] == look && !(row == cursor_row_ && column == cursor_column_ && SamePen(pen_, look) &&
                                  ChangeFollows(column, row))) {
        continue;
      }
      shown_[at] = look;
      // A glyph in the last cell of a terminal that scrolls there would
      // scroll the whole picture.
      if (last_corner_scrolls_ && row == lines_ - 1 && column == columns_ - 1) continue;
      MoveTo(column, row);
      UsePen(look);
      PutGlyph(look.glyph);
    }
  }
  if (hint_due_) {
    hint_due_ = false;
    Look hint;
    hint.attributes = kReverse;
    hint.valid = true;
    MoveTo(0, lines_ - 1);
    UsePen(hint);
    out_.append(kTooSmall, std::min<std::size_t>(sizeof kTooSmall - 1, static_cast<std::size_t>(columns_)));
    Look blank;
    blank.valid = true;
    UsePen(blank);
    AppendClearToLineEnd(out_);
    cursor_row_ = -1;
  }
}

bool TerminalConsole::SamePen(const Look& pen, const Look& look) {
  return pen.valid && pen.attributes == look.attributes && pen.foreground == look.foreground &&
         pen.background == look.background;
}

// Whether a cell within the next few of the row changes, every one between
// in the pen of this one.
bool TerminalConsole::ChangeFollows(int column, int row) const {
  constexpr int kNear = 4;
  const Look& here = wanted_[CellIndex(column, row)];
  for (int next = column + 1; next < visible_columns_ && next <= column + kNear; ++next) {
    const std::size_t at = CellIndex(next, row);
    if (!wanted_[at].valid) return false;
    if (!(shown_[at] == wanted_[at])) return true;
    if (!SamePen(here, wanted_[at])) return false;
  }
  return false;
}

void TerminalConsole::MoveTo(int column, int row) {
  if (row == cursor_row_ && column == cursor_column_) return;
  AppendCursorAddress(out_, column, row);
  cursor_row_ = row;
  cursor_column_ = column;
}

// Attributes are set from a reset of all (the one way every terminal
// description gives to turn one off); colours alone change by themselves.
void TerminalConsole::UsePen(const Look& look) {
  const bool same_attributes = pen_.valid && pen_.attributes == look.attributes;
  if (SamePen(pen_, look)) return;
  if (!same_attributes) AppendAttributes(out_, look.attributes);
  if (colours_) AppendColours(out_, look.foreground, look.background);
  pen_ = look;
  pen_.valid = true;
}

void TerminalConsole::PutGlyph(char32_t glyph) {
  AppendUtf8(out_, glyph);
  // At the right margin the terminal's cursor waits or wraps: either way it
  // is placed anew for the next glyph.
  if (++cursor_column_ >= columns_) cursor_row_ = -1;
}

// The whole terminal black (at once where its clear paints the background,
// elsewhere with blanks), nothing of the picture known to be shown.
void TerminalConsole::ClearTerminal() {
  Look blank;
  blank.valid = true;
  pen_.valid = false;
  UsePen(blank);
  AppendClear(out_);
  cursor_row_ = -1;
  if (colours_ && !clear_paints_background_) {
    for (int row = 0; row < lines_; ++row) {
      MoveTo(0, row);
      const bool last = row == lines_ - 1 && last_corner_scrolls_;
      out_.append(static_cast<std::size_t>(columns_ - (last ? 1 : 0)), ' ');
      cursor_row_ = -1;
    }
  }
  for (Look& look : shown_) look = blank;
  for (Look& look : wanted_) look.valid = false;
  std::fill(row_changed_.begin(), row_changed_.end(), 1);
  if (overlay_ != nullptr) overlay_->Forget();
}

// One write for the whole picture; a terminal that takes part of it at a
// time gets the rest at once. A terminal that is gone takes nothing: the
// next key read finds it gone.
void TerminalConsole::SendPicture() {
  std::size_t sent = 0;
  while (sent < out_.size()) {
    const ssize_t count = ::write(output_, out_.data() + sent, out_.size() - sent);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd ready{output_, POLLOUT, 0};
      ::poll(&ready, 1, kKeyWaitMilliseconds);
    } else if (count < 0 && errno == EINTR) {
      // The last picture, sent as the console goes, is sent whole: nothing
      // may be thrown from there.
      if (!ending_) CheckTermination();
    } else {
      break;
    }
  }
  out_.clear();
}

}  // namespace bramble
