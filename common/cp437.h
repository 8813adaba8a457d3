// Code page 437, the PC's character set: the glyph of every one of the 256
// codes as a Unicode character, and back again for typed keys; and the one
// UTF-8 codec of the system, for the terminal's bytes, the files written in
// UTF-8 and the software database's titles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bramble {

// The glyph the PC shows for `code`. Every code has a visible glyph, 1-31 and
// 127 included, so no byte is ever sent to a terminal as a control code; code
// 0 shows as a blank, as on the PC.
char32_t Cp437Glyph(std::uint8_t code);

// The code of a typed character: ASCII (below 128) as it is, other characters
// when code page 437 has them, nothing otherwise.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t character);

// One UTF-8 character at the start of `bytes` (not empty).
struct Utf8Character {
  // The bytes it takes. 0 only when `complete` was false and the bytes are
  // the start of a character that may still come whole.
  std::size_t length = 0;
  // Nothing for a malformed sequence: a byte that starts no character, a
  // character cut short (`length` is then the bytes up to the first one that
  // does not continue it), an overlong form, a surrogate or a value past
  // U+10FFFF (then `length` is the whole sequence).
  std::optional<char32_t> point;
};
Utf8Character DecodeUtf8(std::string_view bytes, bool complete = true);

// `point` (at most U+10FFFF, no surrogate) appended in UTF-8.
void AppendUtf8(std::string& out, char32_t point);

// Each byte of `text` as its code page 437 glyph, in UTF-8: what a terminal
// shows for it, and never a control code.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace bramble
