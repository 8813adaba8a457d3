// The menu's screen: the title bar, the details line, the list, the count
// or prompt line and the key line (DrawMenu), and the screen
// while the list is loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "menu/menu_layout.h"
#include "menu/menu_list.h"
#include "update/screen/text_screen.h"

namespace bramble {

// What is going on below the list: the search line while it is open, the
// question before an update, or a message shown until the next key.
struct MenuPrompt {
  bool searching = false;
  std::string search;
  bool not_found = false;
  std::string message;
  std::string update_word;                          // "update 1" or "update 2" while its question stands
  std::optional<std::uint64_t> update_source_size;  // its source's size, nothing when it is missing
  bool leaving = false;                             // the question before the menu is left
  bool listing_skipped = false;  // the files of roms/ passed over shown in place of the list, until a key
  bool picture = false;          // the game's picture on the whole screen
  // What the menu remembers of the highlighted game, for the details line.
  std::string remembered;
};

// The layout of the menu on this screen: its size, and as many rows of key
// help as the longest key line takes at its width.
MenuLayout LayoutOf(const TextScreen& screen);

// The menu at the screen's size, by LayoutOf (a screen too small for it
// shows DrawTooSmall instead). MACHINE_NOTE, the machine of the highlighted
// game or what it lacks (see MachineNote), goes in the details line.
void DrawMenu(TextScreen& screen, const MenuList& list, const MenuPrompt& prompt = {},
              std::string_view machine_note = {});

// The screen of a terminal smaller than the menu needs: how large it must be,
// how large it is, and the key that leaves.
void DrawTooSmall(TextScreen& screen);

// The title bar and a line that says the ROMs are being looked for.
void DrawLoading(TextScreen& screen);

}  // namespace bramble
