/*
 * Moves the highlight by key or by index and lets the shown rows follow it; Scroll ends each such
 * change, so the highlight stays in sight.
 */
#include "menu/menu_cursor.h"

#include <algorithm>
#include <cstdint>

#include "common/key_decoder.h"

namespace bramble {

bool MenuCursor::Move(std::string_view key) {
  if (key.size() != 2 || key[0] != '\0') return false;
  // In an empty list the last index is 0 too, since count_ - 1 would wrap round.
  const std::size_t last = count_ == 0 ? 0 : count_ - 1;
  switch (static_cast<std::uint8_t>(key[1])) {
    case scan::kUp:
      selected_ = selected_ == 0 ? 0 : selected_ - 1;
      break;
    case scan::kDown:
      selected_ = std::min(selected_ + 1, last);
      break;
    case scan::kPageUp:
      selected_ = selected_ > page_ ? selected_ - page_ : 0;
      break;
    case scan::kPageDown:
      selected_ = std::min(selected_ + page_, last);
      break;
    case scan::kHome:
      selected_ = 0;
      break;
    case scan::kEnd:
      selected_ = last;
      break;
    default:
      return false;
  }
  Scroll();
  return true;
}

void MenuCursor::Select(std::size_t index) {
  selected_ = count_ == 0 ? 0 : std::min(index, count_ - 1);
  Scroll();
}

void MenuCursor::SetPage(std::size_t page) {
  // With a page of 0, Scroll would set top_ one past the highlight.
  page_ = page == 0 ? 1 : page;
  Scroll();
}

void MenuCursor::Scroll() {
  if (selected_ < top_) top_ = selected_;
  // With 10 rows and top_ 0, highlighting game 10 gives top_ 1, a scroll of one row.
  if (selected_ >= top_ + page_) top_ = selected_ + 1 - page_;
}

}  // namespace bramble
