// The line above the list that says what the highlighted game is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "menu/menu_game.h"

namespace bramble {

// The details line of a game: its company, year, country, flag and remark
// as system/dumps.bin has them, the mapper openMSX is told to use when one
// is kept for it, its machine and its ROM. MACHINE_NOTE, when given, stands
// for the machine: the one it is started on, or what it needs. REMEMBERED is
// what the menu remembers of it (played, marked, a saved state), before its
// ROM.
std::string DetailsLine(const MenuGame& game, std::string_view machine_note = {},
                        std::string_view remembered = {});

// A dump's flag as the details line and the tags say it: "bad dump",
// "translated", "original", any other as it is.
std::string DumpFlagWords(std::string_view flag);

// The mark that ends a text cut to fit ("\xAF", a "»").
inline constexpr char kCutMark = '\xAF';

// Text for the screen: its code page 437 bytes, and the characters beyond
// code page 437 that stand in some of its cells (by offset) where the
// terminal can show them; the byte there ("?") stands for one elsewhere.
struct ShownText {
  std::string codes;
  std::vector<std::pair<std::size_t, char32_t>> beyond;
  friend bool operator==(const ShownText&, const ShownText&) = default;
};

// The details line with its file names as they are.
ShownText DetailsText(const MenuGame& game, std::string_view machine_note = {},
                      std::string_view remembered = {});

// The text as it fits in `width` cells: whole, or cut with the cut mark
// as its last cell, so that a cut is never taken for the whole.
std::string FitToWidth(std::string text, std::size_t width);
ShownText FitToWidth(ShownText text, std::size_t width);

// A file name (the file system's bytes, UTF-8 as a rule) as it is: each
// character that code page 437 has as its code, each other one that fills
// one cell as itself; a control character or a malformed byte as "?", and
// what fills no single cell (wide, or joined to the one before) in plain
// Latin letters.
ShownText FileNameForScreen(std::string_view name);
void Append(ShownText& text, const ShownText& more);

}  // namespace bramble
