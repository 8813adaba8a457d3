#include "menu/menu_drawing.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/control_file.h"
#include "menu/details_line.h"
#include "menu/menu_keys.h"
#include "menu/menu_layout.h"

namespace bramble {
namespace {

constexpr int kGreen = 2, kLightGrey = 7, kLightGreen = 10, kYellow = 14, kWhite = 15;
constexpr char kDoubleRule = '\xCD', kSingleRule = '\xC4', kPointer = '\x10', kOwnedMark = '\xFB';
constexpr char kUnknownMark = '+';
constexpr char kArrowUp = '\x18', kArrowDown = '\x19';
constexpr int kPointerColumn = 2, kMarkColumn = 3, kTitleColumn = kMenuTitleColumn;

void Put(TextScreen& screen, int column, int row, int colour, std::string_view text) {
  screen.SetForeground(colour);
  screen.Locate(column, row);
  screen.WriteText(text);
}

// How long an update takes, measured from the question's Yes to the menu
// again: it is most of a minute of text written at the PC's pace, so the
// menu asks before it leaves for one.
std::string UpdateQuestion(std::string_view word) {
  return word == kCatalogueUpdateWord ? "Update from MSX.DAT: about 45 s. Start? (Y/N)"
                                      : "Update from UPDATE.DAT: about 45 s. Start? (Y/N)";
}

// An empty view of the games played or marked, and the way back.
std::string NothingPicked(std::string_view view) {
  return view == "favourites" ? "No favourites yet: F8 again shows every game."
                              : "No game played yet: F7 again shows every game.";
}

void DrawTitleBar(TextScreen& screen) {
  const std::string_view name = " MSX game menu ";
  const int left = (kColumns - static_cast<int>(name.size())) / 2;
  Put(screen, 1, 1, kGreen, std::string(kColumns, kDoubleRule));
  Put(screen, left + 1, 1, kWhite, name);
}

void DrawList(TextScreen& screen, const MenuList& list) {
  if (list.size() == 0) {
    Put(screen, kTitleColumn, kMenuFirstListRow, kLightGrey,
        "The game database is empty: an update adds the games of its source.");
    return;
  }
  if (list.shown_count() == 0 && !list.picked_view().empty()) {
    Put(screen, kTitleColumn, kMenuFirstListRow, kLightGrey, NothingPicked(list.picked_view()));
    return;
  }
  if (list.shown_count() == 0) {
    Put(screen, kTitleColumn, kMenuFirstListRow, kLightGrey,
        "You have none of these games in roms/: Tab shows them all.");
    return;
  }
  const MenuCursor& cursor = list.cursor();
  const std::size_t end = std::min(list.shown_count(), cursor.top() + kMenuListRows);
  for (std::size_t i = cursor.top(); i < end; ++i) {
    const MenuGame game = list.Shown(i);
    const int row = kMenuFirstListRow + static_cast<int>(i - cursor.top());
    const bool selected = i == cursor.selected();
    if (selected) Put(screen, kPointerColumn, row, kLightGreen, std::string(1, kPointer));
    if (game.rom) {
      Put(screen, kMarkColumn, row, game.unknown ? kYellow : kLightGreen,
          std::string(1, game.unknown ? kUnknownMark : kOwnedMark));
    }
    // Titles are at most 48 bytes and tags are cut to end before the scroll marks.
    if (!game.title.empty()) Put(screen, kTitleColumn, row, selected ? kWhite : kGreen, game.title);
    if (!game.tag.empty()) {
      Put(screen, kTitleColumn + static_cast<int>(game.title.size()) + 1, row, kLightGrey, game.tag);
    }
  }
  if (cursor.top() > 0) Put(screen, kColumns - 1, kMenuFirstListRow, kLightGreen, {&kArrowUp, 1});
  if (end < list.shown_count()) {
    Put(screen, kColumns - 1, kMenuFirstListRow + kMenuListRows - 1, kLightGreen, {&kArrowDown, 1});
  }
}

// The rule above the count line, with the keys of what the menu remembers
// on it.
void DrawRule(TextScreen& screen, const MenuPrompt& prompt) {
  Put(screen, 1, kMenuCountRow - 1, kGreen, std::string(kColumns, kSingleRule));
  const std::vector<KeyHelp> keys = MemoryKeyLine(prompt);
  std::size_t width = 0;
  for (const auto& [name, meaning] : keys) width += name.size() + meaning.size() + 1;
  if (width == 0 || width + 2 > kColumns) return;
  int column = 1 + (kColumns - static_cast<int>(width)) / 2;
  for (const auto& [name, meaning] : keys) {
    Put(screen, column + 1, kMenuCountRow - 1, kWhite, name);
    column += 1 + static_cast<int>(name.size());
    Put(screen, column, kMenuCountRow - 1, kLightGrey, meaning);
    column += static_cast<int>(meaning.size());
  }
}

void DrawStatus(TextScreen& screen, const MenuList& list, const MenuPrompt& prompt) {
  DrawRule(screen, prompt);
  if (!prompt.update_word.empty()) {
    Put(screen, 2, kMenuCountRow, kYellow, UpdateQuestion(prompt.update_word));
    return;
  }
  if (!prompt.message.empty()) {
    Put(screen, 2, kMenuCountRow, kYellow, prompt.message);
    return;
  }
  if (prompt.searching) {
    Put(screen, 2, kMenuCountRow, kWhite, "Find: ");
    Put(screen, 8, kMenuCountRow, kYellow, prompt.search + "_");
    if (prompt.not_found) {
      const std::string_view none = "no title holds this";
      Put(screen, kColumns - static_cast<int>(none.size()), kMenuCountRow, kLightGrey, none);
    }
    return;
  }
  const std::size_t total = list.size();
  std::string count =
      std::to_string(list.owned_count()) + " of " + std::to_string(total) + (total == 1 ? " game" : " games");
  if (list.only_owned()) count += "  (only the games I have)";
  if (!list.picked_view().empty()) count += "  (" + list.picked_view() + ")";
  Put(screen, 2, kMenuCountRow, kLightGrey, count);
  if (list.shown_count() != 0) {
    const std::string place =
        std::to_string(list.cursor().selected() + 1) + "/" + std::to_string(list.shown_count());
    Put(screen, kColumns - static_cast<int>(place.size()), kMenuCountRow, kLightGrey, place);
  }
}

// The key names stand out in white against their meaning in light grey.
void DrawKeyLine(TextScreen& screen, const MenuPrompt& prompt) {
  const std::vector<KeyHelp> keys = KeyLine(prompt);
  std::size_t width = 0;
  for (const auto& [name, meaning] : keys) width += name.size() + meaning.size();
  // Row 25 never scrolls and is not cleared with the window: blank it first.
  Put(screen, 1, kMenuKeyRow, kLightGrey, std::string(kColumns, ' '));
  int column = 1 + (kColumns - static_cast<int>(width)) / 2;
  for (const auto& [name, meaning] : keys) {
    Put(screen, column, kMenuKeyRow, kWhite, name);
    column += static_cast<int>(name.size());
    Put(screen, column, kMenuKeyRow, kLightGrey, meaning);
    column += static_cast<int>(meaning.size());
  }
}

}  // namespace

void DrawLoading(TextScreen& screen) {
  screen.SetBackground(0);
  screen.SetForeground(kLightGrey);
  screen.Clear();
  DrawTitleBar(screen);
  Put(screen, kTitleColumn, kMenuFirstListRow, kLightGrey, "Looking for your games in roms/ ...");
}

void DrawMenu(TextScreen& screen, const MenuList& list, const MenuPrompt& prompt) {
  screen.SetBackground(0);
  screen.SetForeground(kLightGrey);
  screen.Clear();
  if (prompt.picture) {
    // The picture itself is drawn over the blank rows (PictureOverlay).
    DrawKeyLine(screen, prompt);
    if (const std::optional<MenuGame> game = list.selected()) {
      Put(screen, 2, kMenuCountRow, kLightGrey, game->title.substr(0, kColumns - 2));
    }
    screen.Locate(1, kMenuCountRow);
    return;
  }
  DrawTitleBar(screen);
  if (const std::optional<MenuGame> game = list.selected()) {
    std::string line = DetailsLine(*game, prompt.remembered);
    if (line.size() > kColumns - 2) line.resize(kColumns - 2);
    Put(screen, 2, kMenuDetailsRow, kLightGrey, line);
  }
  DrawList(screen, list);
  DrawStatus(screen, list, prompt);
  DrawKeyLine(screen, prompt);
  screen.SetForeground(kLightGrey);
  screen.Locate(1, kMenuCountRow);
}

}  // namespace bramble
