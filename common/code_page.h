// Text of elsewhere in code page 437, the character set of the records and
// the screen: UTF-8 written with the glyphs code page 437 has, the rest in
// plain Latin letters (from ICU's Latin-ASCII transliteration). A library of
// its own (bramble_code_page), so that only the programs that convert text
// link ICU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bramble {

// UTF-8 to code page 437 bytes, one per character. A format character (the
// soft hyphen, joiners, marks of direction) is dropped; a character code page
// 437 lacks becomes the letters it is written with in plain Latin ("\u014C"
// is "O", "\u2019" is "'", "\u00BE" is " 3/4") as long as code page 437 has
// them; any other character, a control character and every byte of a
// malformed sequence become "?", counted in `unfit` when it is given.
std::string Utf8ToCodePage437(std::string_view utf8, std::size_t* unfit = nullptr);

// A character that a terminal shows in one cell on its own: printable, no
// mark that joins the one before, no format character, not wide.
bool FillsOneCell(char32_t point);

// Padded with blanks to `width`, or cut to it: a fixed field of a record.
std::string FitField(std::string_view text, std::size_t width);

}  // namespace bramble
