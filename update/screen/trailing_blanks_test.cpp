/*
 * Runs TrimTrailingBlanks over a table of titles: leading blanks, tabs and NULs must stay, while
 * an all-blank title becomes empty.
 */
#include "update/screen/trailing_blanks.h"

#include <gtest/gtest.h>

#include <string>

namespace bramble {
namespace {

TEST(TrimTrailingBlanks, RemovesOnlyTrailingBlanks) {
  const struct {
    // Held as std::string because a char pointer would end the last row at its NUL, before the
    // blank.
    std::string text, expected;
  } cases[] = {
      {"Knightmare   ", "Knightmare"},
      {"  Zanac", "  Zanac"},
      {"    ", ""},
      {"", ""},
      {"A\tB\t", "A\tB\t"},
      {std::string("Nul\0 ", 5), std::string("Nul\0", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimTrailingBlanks(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace bramble
