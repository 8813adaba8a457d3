#include "update/screen/text_screen.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bramble {

TextScreen::TextScreen(int columns, int rows)
    : columns_(std::max(columns, kLeastColumns)),
      rows_(std::max(rows, kLeastRows)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {}

void TextScreen::Resize(int columns, int rows) {
  columns_ = std::max(columns, kLeastColumns);
  rows_ = std::max(rows, kLeastRows);
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
  cells_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), blank);
  glyphs_.clear();
  row_ = 1;
  column_ = 1;
  if (observer_ != nullptr) observer_->WindowChanged();
}

void TextScreen::SetForeground(int colour) { foreground_ = std::clamp(colour, 0, 31); }
void TextScreen::SetBackground(int colour) { background_ = std::clamp(colour, 0, 7); }

void TextScreen::Locate(int column, int row) {
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_);
}

namespace {

// Writes the run of text into the cells from cell on, each in the pen's
// colours. Everything it needs comes in as arguments: the byte stores into
// the cells could otherwise change any member as far as the compiler knows,
// and every member read after a store would be read again.
void FillRun(Cell* cell, const char* text, std::size_t run, std::uint8_t foreground,
             std::uint8_t background) {
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 3) {
    // A cell is three bytes (code, foreground, background): each but the
    // last goes in as one four-byte store, whose fourth byte the next
    // cell's store puts right.
    const std::uint32_t colours =
        static_cast<std::uint32_t>(foreground) << 8 | static_cast<std::uint32_t>(background) << 16;
    auto* bytes = reinterpret_cast<unsigned char*>(cell);
    for (; k + 1 < run; ++k) {
      const std::uint32_t value = colours | static_cast<std::uint8_t>(text[k]);
      std::memcpy(bytes + 3 * k, &value, sizeof value);
    }
  }
  for (; k < run; ++k) cell[k] = Cell{static_cast<std::uint8_t>(text[k]), foreground, background};
}

}  // namespace

void TextScreen::WriteText(std::string_view text) {
  if (text.empty()) return;
  const auto foreground = static_cast<std::uint8_t>(foreground_);
  const auto background = static_cast<std::uint8_t>(background_);
  const int column = column_;
  const int row = row_;
  // Cells left on the row: none when the cursor stands past its end.
  const int left = columns_ - column + 1;
  if (left >= 0 && text.size() <= static_cast<std::size_t>(left)) {
    // The common case: the whole text on the cursor's row, in one run.
    const int at = Index(column, row);
    if (!glyphs_.empty()) DropGlyphs(at, at + static_cast<int>(text.size()));
    ScreenObserver* const observer = observer_;
    FillRun(cells_.data() + at, text.data(), text.size(), foreground, background);
    writes_ += text.size();
    // The cursor may stand past the end of the row until the next text.
    column_ = column + static_cast<int>(text.size());
    if (observer != nullptr) {
      observer->CellsWritten(column, row, static_cast<int>(text.size()));
      observer->TextWritten();
    }
    return;
  }
  if (column != 1) LineEnd();
  // The text goes in as runs along a row, each told of as it is in place;
  // a character after the last column starts the next row (a progress line is
  // written many thousand times in a merge).
  while (!text.empty()) {
    if (column_ > columns_) LineEnd();
    const std::size_t run =
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(columns_ - column_ + 1));
    const int at = Index(column_, row_);
    if (!glyphs_.empty()) DropGlyphs(at, at + static_cast<int>(run));
    FillRun(cells_.data() + at, text.data(), run, foreground, background);
    writes_ += run;
    if (observer_ != nullptr) observer_->CellsWritten(column_, row_, static_cast<int>(run));
    column_ += static_cast<int>(run);  // may stand past the end of the row until the next text
    text.remove_prefix(run);
  }
  if (observer_ != nullptr) observer_->TextWritten();
}

namespace {

// The decimal text of a whole number, at most 7 significant digits: larger
// values are shown rounded, in exponent form, as the PC's number output does.
std::string DigitsOf(long long magnitude) {
  if (magnitude < 10000000) return std::to_string(magnitude);
  char text[32];
  std::snprintf(text, sizeof text, "%.6E", static_cast<double>(magnitude));
  std::string s(text);
  const auto e = s.find('E');
  std::string mantissa = s.substr(0, e);
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  return mantissa + s.substr(e);
}

}  // namespace

void TextScreen::WriteNumber(long long value) {
  const long long magnitude = value < 0 ? -value : value;
  if (magnitude < 10000000) {
    // The common case, without building a string: sign place, digits, blank.
    char text[12];
    text[0] = value < 0 ? '-' : ' ';
    char* end = std::to_chars(text + 1, text + sizeof text - 1, magnitude).ptr;
    *end++ = ' ';
    WriteText(std::string_view(text, static_cast<std::size_t>(end - text)));
    return;
  }
  std::string text(value < 0 ? "-" : " ");
  text += DigitsOf(magnitude);
  text += ' ';
  WriteText(text);
}

void TextScreen::LineEnd() {
  const int window = window_rows();
  if (row_ >= window) {
    DropGlyphs(0, window * columns_);
    std::copy(cells_.begin() + columns_, cells_.begin() + window * columns_, cells_.begin());
    const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
    std::fill(cells_.begin() + (window - 1) * columns_, cells_.begin() + window * columns_, blank);
    row_ = window;
    if (observer_ != nullptr) observer_->WindowChanged();
  } else {
    ++row_;
  }
  column_ = 1;
}

void TextScreen::Clear() {
  DropGlyphs(0, window_rows() * columns_);
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
  std::fill(cells_.begin(), cells_.begin() + window_rows() * columns_, blank);
  row_ = 1;
  column_ = 1;
  if (observer_ != nullptr) observer_->WindowChanged();
}

void TextScreen::SetGlyph(int column, int row, char32_t glyph) {
  const int at = Index(std::clamp(column, 1, columns_), std::clamp(row, 1, rows_));
  DropGlyphs(at, at + 1);
  if (glyph != 0) glyphs_.emplace_back(at, glyph);
  if (observer_ != nullptr) observer_->CellsWritten(column, row, 1);
}

char32_t TextScreen::GlyphAt(int column, int row) const {
  const int at = Index(column, row);
  for (const auto& [index, glyph] : glyphs_) {
    if (index == at) return glyph;
  }
  return 0;
}

void TextScreen::DropGlyphs(int from, int to) {
  std::erase_if(glyphs_, [&](const std::pair<int, char32_t>& glyph) {
    return glyph.first >= from && glyph.first < to;
  });
}

std::string TextScreen::RowText(int row) const { return RowText(1, row, columns_); }

std::string TextScreen::RowText(int column, int row, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= columns_; ++c) {
    text += static_cast<char>(At(c, row).code);
  }
  return text;
}

std::string TextScreen::TrimmedRow(int row) const {
  std::string text = RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace bramble
