// The menu's order of titles for finding repeated ones: the titles without
// their trailing blanks, compared byte by byte as unsigned values, a title
// before every longer one it begins, equal titles by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace bramble {

struct TitleOrder {
  std::vector<std::uint32_t> positions;  // every position, in title order
  std::vector<bool> same_as_before;      // by order: the title equals the one before it
};

// The titles of positions 0 to count - 1 put in that order. `title` gives a
// title as it lies (up to 63 bytes, any byte allowed; the blanks it ends
// with are no part of it), and is asked once for each position, when its
// length is found and its first bytes taken, and again only for the next
// bytes of titles whose bytes so far tie with another's. The order is the
// order of std::stable_sort by std::string_view's `<`; the work is n log n
// comparisons of 8-byte numbers and the memory 16 bytes a title for the
// first pass and 12 after it, however many titles share their first words. At most 2^26 titles
// (a database of 7.7 GB); more, or a longer title, is thrown.
TitleOrder OrderTitles(std::size_t count, const std::function<std::string_view(std::size_t)>& title);

}  // namespace bramble
