// The highlight and the scroll of the list.
#pragma once

#include <cstddef>
#include <string_view>

namespace bramble {

// The highlighted game and the first one shown, over `count` games of which
// `page` fit on the screen.
class MenuCursor {
 public:
  MenuCursor(std::size_t count, std::size_t page) : count_(count), page_(page) {}

  // Up, Down, PgUp, PgDn, Home and End (extended keys); false for any other
  // key. Never leaves the list, whatever the key.
  bool Move(std::string_view key);
  // Highlights game `index` (kept inside the list), scrolling only as far as
  // it takes to show it.
  void Select(std::size_t index);
  // Another number of games on the screen: the first one shown stays where it
  // can, the highlighted one in sight.
  void SetPage(std::size_t page);

  std::size_t selected() const { return selected_; }
  std::size_t top() const { return top_; }
  std::size_t count() const { return count_; }

 private:
  void Scroll();
  std::size_t count_;
  std::size_t page_;
  std::size_t selected_ = 0;
  std::size_t top_ = 0;
};

}  // namespace bramble
