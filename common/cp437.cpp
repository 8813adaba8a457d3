#include "common/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace bramble {

namespace {

constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t kHouse = 0x2302;  // code 127

constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Codes 128-255 sorted by glyph, for the reverse look-up of typed keys.
using Entry = std::pair<char32_t, std::uint8_t>;
std::array<Entry, 128> SortedHighGlyphs() {
  std::array<Entry, 128> entries{};
  for (std::size_t i = 0; i < kHighGlyphs.size(); ++i) {
    entries[i] = {kHighGlyphs[i], static_cast<std::uint8_t>(128 + i)};
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

char32_t Cp437Glyph(std::uint8_t code) {
  if (code < 32) return kLowGlyphs[code];
  if (code == 127) return kHouse;
  if (code < 128) return code;
  return kHighGlyphs[code - 128];
}

// Not a full inverse of Cp437Glyph: code 1 shows U+263A, but U+263A gives nothing here, because
// only the upper table is searched.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t character) {
  if (character < 128) return static_cast<std::uint8_t>(character);
  if (character == 0x03B2) return 225;  // beta, drawn like the sharp s
  // Built on the first call that gets this far and shared by later ones.
  static const std::array<Entry, 128> sorted = SortedHighGlyphs();
  // Code 0 sorts before any real code with the same glyph, so the search lands on the matching
  // entry itself.
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), Entry{character, 0});
  if (it == sorted.end() || it->first != character) return std::nullopt;
  return it->second;
}

Utf8Character DecodeUtf8(std::string_view bytes, bool complete) {
  // Unsigned, as the range tests below would go wrong on a negative char.
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  // C0 and C1 could only begin overlong forms of characters below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return {1, std::nullopt};
  }
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3 A9
  // that is 3, and 3 << 6 | 0x29 gives U+00E9.
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return complete ? Utf8Character{i, std::nullopt} : Utf8Character{};
    const auto next = static_cast<std::uint8_t>(bytes[i]);
    // The byte that does not fit is left out of the length, so the caller can decode it as the
    // start of the next character.
    if ((next & 0xC0) != 0x80) return {i, std::nullopt};
    point = (point << 6) | (next & 0x3F);
  }
  // Two-byte overlong forms are excluded by their lead bytes.
  const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
  if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return {length, std::nullopt};
  return {length, point};
}

void AppendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    // U+2550 becomes E2 95 90: its top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char c : text) AppendUtf8(utf8, Cp437Glyph(static_cast<std::uint8_t>(c)));
  return utf8;
}

}  // namespace bramble
