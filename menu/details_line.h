// The line above the list that says what the highlighted game is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "menu/menu_game.h"

namespace bramble {

// The details line of a game: its company, year and country as
// system/dumps.bin has them, its machine and its ROM.
std::string DetailsLine(const MenuGame& game);

// The mark that ends a text cut to fit ("\xAF", a "»").
inline constexpr char kCutMark = '\xAF';

// The text as it fits in `width` cells: whole, or cut with the cut mark
// as its last cell, so that a cut is never taken for the whole.
std::string FitToWidth(std::string text, std::size_t width);

// A file name (the file system's bytes, UTF-8 as a rule) in code page 437.
std::string FileNameForScreen(std::string_view name);

}  // namespace bramble
