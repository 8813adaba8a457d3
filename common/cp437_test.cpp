#include "common/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace bramble {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  const struct {
    int code;
    char32_t glyph;
  } cases[] = {
      {0, U' '},       {1, U'\u263A'},  {7, U'\u2022'},  {10, U'\u25D9'}, {13, U'\u266A'},
      {27, U'\u2190'}, {31, U'\u25BC'}, {32, U' '},      {65, U'A'},      {126, U'~'},
      {127, U'\u2302'}, {128, U'\u00C7'}, {130, U'\u00E9'}, {176, U'\u2591'}, {196, U'\u2500'},
      {219, U'\u2588'}, {220, U'\u2584'}, {225, U'\u00DF'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
}

TEST(Cp437Test, NoCodeIsShownAsAControlCharacter) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = Cp437Glyph(static_cast<std::uint8_t>(code));
    EXPECT_GE(glyph, U' ') << code;
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << code;
    if (code != 0) {
      EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << code << " repeated";
    }
  }
}

TEST(Cp437Test, TypedCharactersMapBackToTheirCodes) {
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<std::uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(Cp437FromUnicode(U'y'), 'y');
  EXPECT_EQ(Cp437FromUnicode(U'\x1b'), 27);
  EXPECT_EQ(Cp437FromUnicode(U'\u00E9'), 130);
  EXPECT_EQ(Cp437FromUnicode(U'\u03B2'), 225);
  EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), std::nullopt);  // no euro sign on the PC
  EXPECT_EQ(Cp437FromUnicode(U'\u4E00'), std::nullopt);
}

}  // namespace
}  // namespace bramble
