// The line above the list that says what the highlighted game is.
#pragma once

#include <string>
#include <string_view>

#include "menu/menu_game.h"

namespace bramble {

// The details line of a game: its company, year, country, flag and remark
// as system/dumps.bin has them, the mapper openMSX is told to use when one
// is kept for it, its machine and its ROM. MACHINE_NOTE, when given, stands
// for the machine: the one it is started on, or what it needs.
std::string DetailsLine(const MenuGame& game, std::string_view machine_note = {});

// A dump's flag as the details line and the tags say it: "bad dump",
// "translated", "original", any other as it is.
std::string DumpFlagWords(std::string_view flag);

}  // namespace bramble
