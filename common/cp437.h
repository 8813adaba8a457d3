// Code page 437, the PC's character set: the glyph of every one of the 256
// codes as a Unicode character, and back again for typed keys.
#pragma once

#include <cstdint>
#include <optional>

namespace bramble {

// The glyph the PC shows for `code`. Every code has a visible glyph, 1-31 and
// 127 included, so no byte is ever sent to a terminal as a control code; code
// 0 shows as a blank, as on the PC.
char32_t Cp437Glyph(std::uint8_t code);

// The code of a typed character: ASCII (below 128) as it is, other characters
// when code page 437 has them, nothing otherwise.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t character);

}  // namespace bramble
