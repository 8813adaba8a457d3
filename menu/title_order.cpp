#include "menu/title_order.h"

#include <algorithm>
#include <optional>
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

// Up to this many titles are sorted by whole keys from the first pass on.
constexpr std::size_t kFewTitles = 4096;

// Sorts the keys by their chunks alone, keeping the order of the rest: four
// passes of a byte each, through a second array.
void SortByChunk(std::vector<std::uint64_t>& keys) {
  std::vector<std::uint64_t> other(keys.size());
  for (unsigned shift = 32; shift < 64; shift += 8) {
    std::size_t starts[257] = {};
    for (const std::uint64_t key : keys) ++starts[((key >> shift) & 0xFF) + 1];
    for (std::size_t b = 1; b <= 256; ++b) starts[b] += starts[b - 1];
    for (const std::uint64_t key : keys) other[starts[(key >> shift) & 0xFF]++] = key;
    keys.swap(other);
  }
}

// A list already in order, as every update leaves the database, is known
// as such in one pass; nothing when it is not.
std::optional<TitleOrder> AlreadyInOrder(std::size_t count,
                                         const std::function<std::string_view(std::size_t)>& title) {
  TitleOrder order;
  order.same_as_before.assign(count, false);
  std::string_view before;
  for (std::size_t p = 0; p < count; ++p) {
    std::string_view text = title(p);
    text = text.substr(0, TrimmedLength(text));
    if (p > 0) {
      if (text < before) return std::nullopt;
      order.same_as_before[p] = text == before;
    }
    before = text;
  }
  order.positions.resize(count);
  for (std::size_t p = 0; p < count; ++p) order.positions[p] = static_cast<std::uint32_t>(p);
  return order;
}

struct Range {
  std::size_t begin;
  std::size_t end;
  std::size_t offset;  // where the chunk in the keys of the range was taken
};

}  // namespace

TitleOrder OrderTitles(std::size_t count, const std::function<std::string_view(std::size_t)>& title) {
  if (count > (std::size_t{1} << kPositionBits)) throw std::length_error("too many titles to order");
  if (std::optional<TitleOrder> order = AlreadyInOrder(count, title)) return std::move(*order);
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
    // The first pass by chunks alone, lengths and positions left as they
    // are; every later one by whole keys.
    if (range.offset == 0 && count > kFewTitles) {
      SortByChunk(keys);
    } else {
      const auto begin = keys.begin() + static_cast<std::ptrdiff_t>(range.begin);
      const auto end = keys.begin() + static_cast<std::ptrdiff_t>(range.end);
      if (!std::is_sorted(begin, end)) std::sort(begin, end);
    }
    for (std::size_t first = range.begin; first < range.end;) {
      const std::uint64_t chunk = keys[first] >> 32;
      std::size_t last = first + 1;
      while (last < range.end && keys[last] >> 32 == chunk) ++last;
      const std::size_t next = range.offset + kChunk;
      bool longer = false;
      for (std::size_t k = first; k < last && !longer; ++k) longer = LengthOf(keys[k]) > next;
      if (last - first > 1 && longer) {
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
        // lengths, then of their positions.
        const auto run = keys.begin() + static_cast<std::ptrdiff_t>(first);
        const auto below = [](std::uint64_t a, std::uint64_t b) {
          return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
        };
        if (!std::is_sorted(run, run + static_cast<std::ptrdiff_t>(last - first), below))
          std::sort(run, run + static_cast<std::ptrdiff_t>(last - first), below);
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
