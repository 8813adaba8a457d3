// The line above the list that says what the highlighted game is.
#pragma once

#include <string>
#include <string_view>

#include "menu/menu_game.h"

namespace bramble {

// The details line of a game: its company, year and country as
// system/dumps.bin has them, its machine and its ROM. MACHINE_NOTE, when
// given, stands for the machine: the one it is started on, or what it needs.
// REMEMBERED is what the menu remembers of it (played, marked, a saved
// state), before its ROM.
std::string DetailsLine(const MenuGame& game, std::string_view machine_note = {},
                        std::string_view remembered = {});

}  // namespace bramble
