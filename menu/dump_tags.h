// The tags that tell the games of one title apart.
#pragma once

#include <vector>

#include "menu/menu_game.h"

namespace bramble {

// Gives each game whose title another game carries too a tag, in brackets,
// of what tells it from the others: its country, year and company where
// these differ between them ("[JP 1985 Pony Canyon]"), its remark where
// that alone differs, and the first eight characters of its key where
// nothing else does. A tag is cut to fit beside its title on the screen.
void TagRepeatedTitles(std::vector<MenuGame>& games);

}  // namespace bramble
