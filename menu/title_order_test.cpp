#include "menu/title_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "update/records/records.h"

namespace bramble {
namespace {

using namespace std::string_literals;

// The order the menu has always had: std::stable_sort of the titles without
// their trailing blanks by std::string_view's `<`.
TitleOrder StableSorted(const std::vector<std::string>& fields) {
  std::vector<std::string_view> titles;
  for (const std::string& field : fields) {
    const std::size_t last = field.find_last_not_of(' ');
    titles.push_back(std::string_view(field).substr(0, last == std::string::npos ? 0 : last + 1));
  }
  TitleOrder order;
  for (std::uint32_t p = 0; p < titles.size(); ++p) order.positions.push_back(p);
  std::stable_sort(order.positions.begin(), order.positions.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return titles[a] < titles[b]; });
  for (std::size_t k = 0; k < titles.size(); ++k) {
    order.same_as_before.push_back(k > 0 && titles[order.positions[k]] == titles[order.positions[k - 1]]);
  }
  return order;
}

TitleOrder Ordered(const std::vector<std::string>& fields) {
  return OrderTitles(fields.size(), [&](std::size_t p) { return std::string_view(fields[p]); });
}

std::vector<std::string> AsFields(const std::vector<std::string>& titles) {
  std::vector<std::string> fields;
  for (std::string title : titles) {
    title.resize(kTitleSize, ' ');
    fields.push_back(title);
  }
  return fields;
}

void ExpectSameOrder(const std::vector<std::string>& fields) {
  const TitleOrder want = StableSorted(fields);
  const TitleOrder got = Ordered(fields);
  EXPECT_EQ(got.positions, want.positions);
  EXPECT_EQ(got.same_as_before, want.same_as_before);
}

// Titles that differ only in their trailing blanks, in bytes below the blank
// (which a comparison of the padded fields would put after a shorter title),
// in bytes above 127, and at every chunk's edge.
TEST(TitleOrder, IsTheStableOrderOfTheTrimmedTitles) {
  const std::vector<std::string> table = {
      "abc",
      "abc ",
      "abc\x01",
      "abc\0"s,
      "abc\x1f",
      "abc\x1f ",
      "ab",
      "ab c",
      "ab\t",
      "ab\0c"s,
      "abc\x7f",
      "abc\x80",
      "abc\xff",
      "\xe9t\xe9",
      "\x80",
      "\xff",
      "",
      " ",
      "\0"s,
      "\0\0"s,
      "abcd",
      "abcd\0"s,
      "abcd\x01",
      "abcde",
      "abcdefgh",
      "abcdefgh\0"s,
      "abcdefgh\x01",
      "abcdefg",
      " abc",
      "  abc",
      "Z",
      "a",
      "A",
      "abc",
      "ab c ",
      "\x1f\x1f",
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL",
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJK",
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJK\x01",
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJK\xff",
  };
  const std::vector<std::string> fields = AsFields(table);
  ExpectSameOrder(fields);
  // The same titles held as trimmed text, as a ROM's own title is.
  ExpectSameOrder(table);

  // What that order is, for a few: a title before each it begins, a byte
  // below the blank after the end of a shorter title, trailing blanks no
  // part of a title.
  const std::vector<std::string> few = AsFields({"abc\x01", "abc ", "abc\xff", "abc\0"s, "ab", "abc"});
  const TitleOrder order = Ordered(few);
  EXPECT_EQ(order.positions, (std::vector<std::uint32_t>{4, 1, 5, 3, 0, 2}));
  EXPECT_EQ(order.same_as_before, (std::vector<bool>{false, false, true, false, false, false}));
}

// Many titles of a few bytes, so that most share long beginnings and tie in
// many chunks, and many repeat.
TEST(TitleOrder, AgreesWithTheStableOrderOnTitlesThatShareLongBeginnings) {
  const std::string alphabet = "\0\x01\x1f a\x7f\x80\xff"s;
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> byte(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, kTitleSize);
    std::vector<std::string> titles;
    for (int n = 0; n < 6000; ++n) {  // more than are sorted whole from the first pass
      // Half of them the beginning of an earlier one, to make ties deep.
      std::string title = n % 2 == 1 ? titles[static_cast<std::size_t>(n) / 2] : std::string();
      title.resize(std::min(title.size(), length(random)));
      while (title.size() < kTitleSize && byte(random) != 0) title += alphabet[byte(random)];
      titles.push_back(title);
    }
    SCOPED_TRACE(seed);
    std::vector<std::string> fields = AsFields(titles);
    ExpectSameOrder(fields);
    // In order already, as an update leaves them, and in order but for the
    // last, which belongs first.
    std::vector<std::string> sorted;
    for (const std::uint32_t p : StableSorted(fields).positions) sorted.push_back(fields[p]);
    ExpectSameOrder(sorted);
    std::rotate(sorted.begin(), sorted.begin() + 1, sorted.end());
    ExpectSameOrder(sorted);
  }
}

TEST(TitleOrder, OfNoTitlesIsEmpty) {
  const TitleOrder order = Ordered({});
  EXPECT_TRUE(order.positions.empty());
  EXPECT_TRUE(order.same_as_before.empty());
}

}  // namespace
}  // namespace bramble
