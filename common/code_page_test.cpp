#include "common/code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace bramble {
namespace {

TEST(Utf8ToCodePage437, MapsGlyphsAndReplacesTheRest) {
  const struct {
    std::string utf8;
    std::string code_page;
  } cases[] = {
      {"Vampire Killer", "Vampire Killer"},
      {"Jos\xC3\xA9 Mu\xC3\xB1oz", "Jos\x82 Mu\xA4oz"},  // é ñ
      {"Fu\xC3\x9F"
       "ball \xC2\xBD",
       "Fu\xE1"
       "ball \xAB"},                             // ß ½
      {"\xE2\x95\x90\xE2\x96\x84", "\xCD\xDC"},  // ═ ▄
      {"\xE2\x82\xAC"
       "5",
       "?5"},                                          // € has no glyph
      {"Arqu\xC3\xAD\xC2\xADmedes", "Arqu\xA1medes"},  // soft hyphen: dropped
      {"a\xE2\x80\x8D\xE2\x80\x8E"
       "b",
       "ab"},                                    // joiner, direction mark
      {"GW\xCA\xBCs", "GW's"},                   // modifier apostrophe
      {"It\xE2\x80\x99s", "It's"},               // right single quote
      {"Ry\xC5\xAB \xC5\x8Ctsu", "Ryu Otsu"},    // u and O with macron
      {"S\xC3\xB8ren Ma\xC4\x87", "Soren Mac"},  // o with stroke, c acute
      {"2\xC2\xBE", "2 3/4"},                    // three quarters
      {"DK\xC2\xB4Tronics", "DK'Tronics"},       // a spacing accent
      {"\xE4\xB8\x80", "?"},                     // no Latin for it
      {"\x01"
       "a\x7F",
       "?a?"},                      // control characters
      {"\xF0\x9F\x98\x80!", "?!"},  // four-byte sequence
      {"a\xFF"
       "b",
       "a?b"},                  // not UTF-8 at all
      {"a\xC3", "a?"},          // cut short
      {"\xC0\xAF", "??"},       // overlong '/'
      {"\xED\xA0\x80", "???"},  // a surrogate
  };
  for (const auto& c : cases) {
    std::size_t unfit = 0;
    const std::string got = Utf8ToCodePage437(c.utf8, &unfit);
    EXPECT_EQ(got, c.code_page) << c.utf8;
    // Every "?" the source did not hold is counted.
    EXPECT_EQ(unfit, static_cast<std::size_t>(std::count(got.begin(), got.end(), '?'))) << c.utf8;
  }
}

TEST(FitField, PadsOrCuts) {
  EXPECT_EQ(FitField("Zanac", 8), "Zanac   ");
  EXPECT_EQ(FitField("Nemesis 2", 7), "Nemesis");
}

}  // namespace
}  // namespace bramble
