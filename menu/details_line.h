// The line above the list that says what the highlighted game is.
#pragma once

#include <string>

#include "menu/menu_game.h"

namespace bramble {

// The details line of a game: its company, year and country as
// system/dumps.bin has them, its machine and its ROM.
std::string DetailsLine(const MenuGame& game);

}  // namespace bramble
