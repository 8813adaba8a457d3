// The menu's screen: the title bar, the details line, the list, the count
// or prompt line and the key line (DrawMenu, in menu.h), and the screen
// while the list is loaded.
#pragma once

#include "update/screen/text_screen.h"

namespace bramble {

// The title bar and a line that says the ROMs are being looked for.
void DrawLoading(TextScreen& screen);

}  // namespace bramble
