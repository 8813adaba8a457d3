#include "common/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bramble {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  const struct {
    int code;
    char32_t glyph;
  } cases[] = {
      {0, U' '},        {1, U'\u263A'},   {7, U'\u2022'},   {10, U'\u25D9'},  {13, U'\u266A'},
      {27, U'\u2190'},  {31, U'\u25BC'},  {32, U' '},       {65, U'A'},       {126, U'~'},
      {127, U'\u2302'}, {128, U'\u00C7'}, {130, U'\u00E9'}, {176, U'\u2591'}, {196, U'\u2500'},
      {219, U'\u2588'}, {220, U'\u2584'}, {225, U'\u00DF'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
}

TEST(Cp437Test, NoCodeIsShownAsAControlCharacter) {
  std::set<char32_t> seen;
  // An int, since a std::uint8_t would wrap to 0 and never reach 256.
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = Cp437Glyph(static_cast<std::uint8_t>(code));
    EXPECT_GE(glyph, U' ') << code;
    // U+007F is DEL and U+0080 to U+009F are the C1 controls.
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << code;
    // Code 0 is left out because it shares the blank with code 32.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << code << " repeated";
    }
  }
}

TEST(Cp437Test, TypedCharactersMapBackToTheirCodes) {
  // Starts at 128 because the glyphs of codes 1-31 and 127 have no way back.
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

TEST(Utf8Test, DecodesOneCharacterAndSaysHowManyBytesItTakes) {
  constexpr std::optional<char32_t> kMalformed;
  const struct {
    std::string bytes;
    bool complete;
    std::size_t length;
    std::optional<char32_t> point;
  } cases[] = {
      {"A!", true, 1, U'A'},
      {"\x7F", true, 1, U'\x7F'},
      {"\xC3\xA9x", true, 2, U'\u00E9'},
      {"\xE2\x95\x90", true, 3, U'\u2550'},
      {"\xF0\x9F\x98\x80", true, 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", true, 4, U'\U0010FFFF'},
      {"\x80", true, 1, kMalformed},              // a continuation byte alone
      {"\xFF", true, 1, kMalformed},              // starts nothing
      {"\xC0\xAF", true, 1, kMalformed},          // overlong two-byte lead
      {"\xE0\x80\xAF", true, 3, kMalformed},      // overlong three bytes
      {"\xF0\x80\x80\xAF", true, 4, kMalformed},  // overlong four bytes
      {"\xED\xA0\x80", true, 3, kMalformed},      // a surrogate
      {"\xF4\x90\x80\x80", true, 4, kMalformed},  // past U+10FFFF
      {"\xE2\x82"
       "A",
       true, 2, kMalformed},  // cut short by another character
      {"\xC3"
       "A",
       true, 1, kMalformed},
      {"\xE2\x82", true, 2, kMalformed},   // cut short at the end
      {"\xE2\x82", false, 0, kMalformed},  // or still coming
      {"\xF0", false, 0, kMalformed},
      {"\xF0\x9F\x98", false, 0, kMalformed},
      {"\xC3"
       "A",
       false, 1, kMalformed},  // cannot grow into a character
  };
  for (const auto& c : cases) {
    const Utf8Character got = DecodeUtf8(c.bytes, c.complete);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes) << " complete " << c.complete;
    EXPECT_EQ(got.point, c.point) << testing::PrintToString(c.bytes) << " complete " << c.complete;
  }
}

TEST(Utf8Test, EveryCharacterComesBackFromItsEncoding) {
  // Steps of 1 cover all one- and two-byte characters, steps of 7 sample the rest. The walk ends
  // at U+10FFFB; U+10FFFF is in the table above.
  for (char32_t point = 0; point <= 0x10FFFF; point += point < 0x1000 ? 1 : 7) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    std::string bytes;
    AppendUtf8(bytes, point);
    const std::size_t expected = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    // The cast is needed because C++20 deletes the output of a char32_t to a narrow stream.
    ASSERT_EQ(bytes.size(), expected) << static_cast<std::uint32_t>(point);
    // The added "x" shows that decoding stops at the character's own end.
    const Utf8Character back = DecodeUtf8(bytes + "x");
    ASSERT_EQ(back.length, expected) << static_cast<std::uint32_t>(point);
    ASSERT_EQ(back.point, point) << static_cast<std::uint32_t>(point);
  }
}

TEST(Cp437Test, TextIsWrittenInUtf8AsItsGlyphs) {
  EXPECT_EQ(Cp437ToUtf8("Jos\x82 \xCD\x01\x7F"), "Jos\xC3\xA9 \xE2\x95\x90\xE2\x98\xBA\xE2\x8C\x82");
  // The length is given because the text begins with a NUL. ESC comes out as the arrow U+2190.
  EXPECT_EQ(Cp437ToUtf8(std::string("\0\x1B", 2)), " \xE2\x86\x90");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

}  // namespace
}  // namespace bramble
