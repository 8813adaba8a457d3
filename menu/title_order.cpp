#include "menu/title_order.h"

#include <algorithm>
#include <stdexcept>

namespace bramble {
namespace {

// Titles are ordered four bytes at a time: the bytes at `offset` as one
// number, the bytes past a title's end taken as zeros. Two titles whose
// numbers differ are in the order of their numbers (where one title ends
// inside the four bytes, it begins the other, which has a byte above zero
// there); titles whose bytes are equal to the end of the longer one, zeros
// past the shorter one's end, are in the order of their lengths.
constexpr std::size_t kChunk = 4;

std::uint64_t Chunk(const char* title, std::size_t length, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = offset; i < offset + kChunk; ++i) {
    value = (value << 8) | (i < length ? static_cast<std::uint8_t>(title[i]) : 0u);
  }
  return value;
}

std::size_t TrimmedLength(std::string_view title) {
  const std::size_t last = title.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : last + 1;
}

// A key: the chunk in the high 32 bits, then the title's length (6 bits)
// and its position (26), so that titles whose chunks tie stay in the order
// of their lengths and then of their positions.
constexpr unsigned kPositionBits = 26;
constexpr std::size_t kMostLength = 63;

std::uint32_t PositionOf(std::uint64_t key) {
  return static_cast<std::uint32_t>(key) & ((1u << kPositionBits) - 1);
}
std::size_t LengthOf(std::uint64_t key) { return static_cast<std::uint32_t>(key) >> kPositionBits; }
std::uint64_t KeyOf(std::uint64_t chunk, std::size_t length, std::uint32_t position) {
  return chunk << 32 | std::uint64_t{length} << kPositionBits | position;
}

struct Range {
  std::size_t begin;
  std::size_t end;
  std::size_t offset;  // where the chunk in the keys of the range was taken
};

}  // namespace

TitleOrder OrderTitles(std::size_t count, const std::function<std::string_view(std::size_t)>& title) {
  if (count > (std::size_t{1} << kPositionBits)) throw std::length_error("too many titles to order");
  std::vector<std::uint64_t> keys(count);
  for (std::size_t p = 0; p < count; ++p) {
    const std::string_view text = title(p);
    const std::size_t length = TrimmedLength(text);
    if (length > kMostLength) throw std::length_error("a title too long to order");
    keys[p] = KeyOf(Chunk(text.data(), length, 0), length, static_cast<std::uint32_t>(p));
  }
  TitleOrder order;
  order.same_as_before.assign(count, false);
  std::vector<Range> ranges{{0, count, 0}};
  while (!ranges.empty()) {
    const Range range = ranges.back();
    ranges.pop_back();
    const auto begin = keys.begin() + static_cast<std::ptrdiff_t>(range.begin);
    const auto end = keys.begin() + static_cast<std::ptrdiff_t>(range.end);
    if (!std::is_sorted(begin, end)) std::sort(begin, end);
    for (std::size_t first = range.begin; first < range.end;) {
      const std::uint64_t chunk = keys[first] >> 32;
      std::size_t last = first + 1;
      while (last < range.end && keys[last] >> 32 == chunk) ++last;
      // Sorted by length within the run: the last is the longest.
      const std::size_t next = range.offset + kChunk;
      if (last - first > 1 && LengthOf(keys[last - 1]) > next) {
        // The titles of a run lie anywhere: each is asked for well before
        // its bytes are needed, so that they are on their way.
        constexpr std::size_t kAhead = 16;
        for (std::size_t k = first; k < std::min(last, first + kAhead); ++k) {
          __builtin_prefetch(title(PositionOf(keys[k])).data() + next);
        }
        for (std::size_t k = first; k < last; ++k) {
          if (k + kAhead < last) __builtin_prefetch(title(PositionOf(keys[k + kAhead])).data() + next);
          const std::uint32_t p = PositionOf(keys[k]);
          const std::size_t length = LengthOf(keys[k]);
          keys[k] = KeyOf(Chunk(title(p).data(), length, next), length, p);
        }
        ranges.push_back({first, last, next});
      } else {
        // Nothing past `next`: the same bytes, in the order of their
        // lengths, then of their positions, as the keys already are.
        for (std::size_t k = first + 1; k < last; ++k)
          order.same_as_before[k] = LengthOf(keys[k]) == LengthOf(keys[k - 1]);
      }
      first = last;
    }
  }
  order.positions.resize(count);
  for (std::size_t k = 0; k < count; ++k) order.positions[k] = PositionOf(keys[k]);
  return order;
}

}  // namespace bramble
