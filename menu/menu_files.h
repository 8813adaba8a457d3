// The menu's own small files: the game chosen for msx.bat (game.key, its
// format in menu.h) and the place in the list kept across runs (menu.pos,
// sealed as the caches are).
#pragma once

#include <optional>
#include <string>

#include "common/file_system.h"
#include "machines/machine_choice.h"
#include "menu/menu_game.h"
#include "menu/menu_list.h"

namespace bramble {

// Writes kChosenGamePath for the game, its ROM and the machine chosen for it;
// with `resume`, a last line "continue": msx.bat starts it from its saved
// state.
void WriteChosenGame(FileSystem& files, const MenuGame& game, const OwnedRom& rom,
                     const machines::MachineChoice& choice = {}, bool resume = false);

// The lines after the first five of kChosenGamePath (see menu_game.h).
std::string MediaLines(const MenuGame& game, const machines::MachineChoice& choice);

// The highlighted game (its key as stored) and whether only the user's
// games were shown.
struct MenuPlace {
  std::string key;
  bool only_owned = false;
};

// The place kept in kMenuPlacePath; nothing when it is missing, damaged or
// of another format.
std::optional<MenuPlace> ReadPlace(FileSystem& files);
// Losing the place is no reason to lose the user's choice: a failed write is let go.
void WritePlace(FileSystem& files, const MenuList& list);

}  // namespace bramble
