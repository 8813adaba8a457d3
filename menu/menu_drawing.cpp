#include "menu/menu_drawing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/control_file.h"
#include "menu/details_line.h"
#include "menu/menu_keys.h"
#include "menu/skipped_view.h"
#include "menu/update_estimate.h"

namespace bramble {
namespace {

constexpr int kGreen = 2, kLightGrey = 7, kLightGreen = 10, kYellow = 14, kWhite = 15;
constexpr char kDoubleRule = '\xCD', kSingleRule = '\xC4', kUprightRule = '\xB3', kPointer = '\x10';
constexpr char kOwnedMark = '\xFB', kUnknownMark = '+';
constexpr char kArrowUp = '\x18', kArrowDown = '\x19';
constexpr std::string_view kBetweenDetails = " \xFA ";  // as the details line joins its parts
constexpr int kPointerColumn = 2, kMarkColumn = 3, kTitleColumn = kMenuTitleColumn;

// Writes the text from the column on, cut at the screen's right edge: never
// onto the next row.
void Put(TextScreen& screen, int column, int row, int colour, std::string_view text) {
  const auto room = static_cast<std::size_t>(std::max(screen.columns() - column + 1, 0));
  if (text.size() > room) text = text.substr(0, room);
  if (text.empty()) return;
  screen.SetForeground(colour);
  screen.Locate(column, row);
  screen.WriteText(text);
}

// The question the status line asks: before the menu is left, or before an
// update, with the time the update takes.
std::string Question(const MenuPrompt& prompt) {
  if (prompt.leaving) return "Leave the menu? (Y/N)";
  return UpdateQuestion(prompt.update_word, prompt.update_source_size);
}

// An empty view of the games played or marked, and the way back.
std::string NothingPicked(std::string_view view) {
  return view == "favourites" ? "No favourites yet: F12 again shows every game."
                              : "No game played yet: F7 again shows every game.";
}

void DrawTitleBar(TextScreen& screen) {
  const std::string_view name = " MSX game menu ";
  const int left = (screen.columns() - static_cast<int>(name.size())) / 2;
  Put(screen, 1, 1, kGreen, std::string(static_cast<std::size_t>(screen.columns()), kDoubleRule));
  Put(screen, left + 1, 1, kWhite, name);
}

void DrawList(TextScreen& screen, const MenuLayout& layout, const MenuList& list) {
  const int first = layout.first_list_row;
  if (list.size() == 0) {
    Put(screen, kTitleColumn, first, kLightGrey,
        "The game database is empty: an update adds the games of its source.");
    return;
  }
  if (list.shown_count() == 0 && !list.picked_view().empty()) {
    Put(screen, kTitleColumn, first, kLightGrey, NothingPicked(list.picked_view()));
    return;
  }
  if (list.shown_count() == 0) {
    Put(screen, kTitleColumn, first, kLightGrey,
        "You have none of these games in roms/: Tab shows them all.");
    return;
  }
  const MenuCursor& cursor = list.cursor();
  const std::size_t end =
      std::min(list.shown_count(), cursor.top() + static_cast<std::size_t>(layout.list_rows));
  for (std::size_t i = cursor.top(); i < end; ++i) {
    const MenuGame game = list.Shown(i);
    const int row = first + static_cast<int>(i - cursor.top());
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
  const int marks = layout.list_columns - 1;
  if (cursor.top() > 0) Put(screen, marks, first, kLightGreen, {&kArrowUp, 1});
  if (end < list.shown_count())
    Put(screen, marks, first + layout.list_rows - 1, kLightGreen, {&kArrowDown, 1});
}

// Beside the list: the highlighted game's title and tag, and its details one
// to a row. The picture area below them is left blank here.
void DrawDetailsArea(TextScreen& screen, const MenuLayout& layout, const MenuList& list,
                     std::string_view machine_note, const MenuPrompt& prompt) {
  const ScreenArea& area = layout.details_area;
  if (area.empty()) return;
  for (int row = area.row; row < area.row + area.rows; ++row) {
    Put(screen, area.column - 2, row, kGreen, {&kUprightRule, 1});
  }
  const std::optional<MenuGame> game = list.selected();
  if (!game) return;
  const auto width = static_cast<std::size_t>(area.columns);
  std::vector<std::pair<int, std::string>> lines;
  if (!game->title.empty()) lines.emplace_back(kWhite, game->title);
  if (!game->tag.empty()) lines.emplace_back(kLightGrey, game->tag);
  lines.emplace_back(kLightGrey, "");
  const std::string details = DetailsLine(*game, machine_note, prompt.remembered);
  for (std::size_t start = 0; start <= details.size();) {
    std::size_t next = details.find(kBetweenDetails, start);
    if (next == std::string::npos) next = details.size();
    lines.emplace_back(kLightGrey, details.substr(start, next - start));
    start = next + kBetweenDetails.size();
  }
  int row = area.row;
  for (const auto& [colour, text] : lines) {
    if (row >= area.row + std::min(area.rows, MenuLayout::kDetailsTextRows)) break;
    Put(screen, area.column, row++, colour, text.substr(0, width));
  }
}

// The rule above the count line, with the keys of what the menu remembers
// on it where they fit.
void DrawRule(TextScreen& screen, const MenuLayout& layout, const MenuPrompt& prompt) {
  const int right = screen.columns();
  Put(screen, 1, layout.rule_row, kGreen, std::string(static_cast<std::size_t>(right), kSingleRule));
  const std::vector<KeyHelp> keys = MemoryKeyLine(prompt);
  std::size_t width = 0;
  for (const auto& [name, meaning] : keys) width += name.size() + meaning.size() + 1;
  if (width == 0 || width + 2 > static_cast<std::size_t>(right)) return;
  int column = 1 + (right - static_cast<int>(width)) / 2;
  for (const auto& [name, meaning] : keys) {
    Put(screen, column + 1, layout.rule_row, kWhite, name);
    column += 1 + static_cast<int>(name.size());
    Put(screen, column, layout.rule_row, kLightGrey, meaning);
    column += static_cast<int>(meaning.size());
  }
}

void DrawStatus(TextScreen& screen, const MenuLayout& layout, const MenuList& list,
                const MenuPrompt& prompt) {
  const int row = layout.count_row;
  const int right = screen.columns();
  DrawRule(screen, layout, prompt);
  if (!prompt.update_word.empty() || prompt.leaving) {
    Put(screen, 2, row, kYellow, Question(prompt));
    return;
  }
  if (!prompt.message.empty()) {
    // A message too long for its line starts on the rule above it, broken at a blank.
    std::string_view message = prompt.message;
    const auto width = static_cast<std::size_t>(right - 2);
    if (message.size() > width) {
      std::size_t cut = message.rfind(' ', width);
      if (cut == std::string_view::npos || cut == 0) cut = width;
      Put(screen, 1, layout.rule_row, kYellow, std::string(static_cast<std::size_t>(right), ' '));
      Put(screen, 2, layout.rule_row, kYellow, message.substr(0, cut));
      message.remove_prefix(cut);
      if (!message.empty() && message.front() == ' ') message.remove_prefix(1);
      if (message.size() > width) message = message.substr(0, width);
    }
    Put(screen, 2, row, kYellow, message);
    return;
  }
  if (prompt.searching) {
    Put(screen, 2, row, kWhite, "Find: ");
    Put(screen, 8, row, kYellow, prompt.search + "_");
    if (prompt.not_found) {
      const std::string_view none = "no title holds this";
      Put(screen, right - static_cast<int>(none.size()), row, kLightGrey, none);
    }
    return;
  }
  const std::size_t total = list.size();
  std::string count =
      std::to_string(list.owned_count()) + " of " + std::to_string(total) + (total == 1 ? " game" : " games");
  if (list.only_owned()) count += "  (only the games I have)";
  if (!list.picked_view().empty()) count += "  (" + list.picked_view() + ")";
  if (const std::string skipped = SkippedCount(list.skipped()); !skipped.empty()) count += "  " + skipped;
  Put(screen, 2, row, kLightGrey, count);
  if (list.shown_count() != 0) {
    const std::string place =
        std::to_string(list.cursor().selected() + 1) + "/" + std::to_string(list.shown_count());
    Put(screen, right - static_cast<int>(place.size()), row, kLightGrey, place);
  }
}

// The width of a run of keys on one row: the blanks that part a key from the
// next do not count at the row's end.
std::size_t RowWidth(const std::vector<KeyHelp>& keys) {
  std::size_t width = 0;
  for (const auto& [name, meaning] : keys) width += name.size() + meaning.size();
  if (!keys.empty()) {
    const std::string_view last = keys.back().meaning;
    width -= last.size() - (last.find_last_not_of(' ') + 1);
  }
  return width;
}

// The keys of the key line in rows of at most `columns` cells, in order, a
// key never split between rows.
std::vector<std::vector<KeyHelp>> KeyRows(const MenuPrompt& prompt, int columns) {
  std::vector<std::vector<KeyHelp>> rows(1);
  for (const KeyHelp& key : KeyLine(prompt)) {
    rows.back().push_back(key);
    if (rows.back().size() > 1 && RowWidth(rows.back()) > static_cast<std::size_t>(columns)) {
      rows.back().pop_back();
      rows.push_back({key});
    }
  }
  return rows;
}

// The key names stand out in white against their meaning in light grey.
void DrawKeyHelp(TextScreen& screen, const MenuLayout& layout, const MenuPrompt& prompt) {
  int row = layout.first_key_row;
  for (const std::vector<KeyHelp>& keys : KeyRows(prompt, screen.columns())) {
    // The last row never scrolls and is not cleared with the window: blank it first.
    Put(screen, 1, row, kLightGrey, std::string(static_cast<std::size_t>(screen.columns()), ' '));
    int column = 1 + std::max(0, (screen.columns() - static_cast<int>(RowWidth(keys))) / 2);
    for (const auto& [name, meaning] : keys) {
      Put(screen, column, row, kWhite, name);
      column += static_cast<int>(name.size());
      Put(screen, column, row, kLightGrey, meaning);
      column += static_cast<int>(meaning.size());
    }
    ++row;
  }
}

void Blank(TextScreen& screen) {
  screen.SetBackground(0);
  screen.SetForeground(kLightGrey);
  screen.Clear();
  // The last row is not cleared with the window.
  Put(screen, 1, screen.rows(), kLightGrey, std::string(static_cast<std::size_t>(screen.columns()), ' '));
}

}  // namespace

MenuLayout LayoutOf(const TextScreen& screen) {
  // The most rows any place's key line takes, so that the list keeps its
  // height whatever is asked below it.
  MenuPrompt list, search, update, leave;
  search.searching = true;
  update.update_word = kCatalogueUpdateWord;
  leave.leaving = true;
  std::size_t key_rows = 1;
  for (const MenuPrompt& prompt : {list, search, update, leave}) {
    key_rows = std::max(key_rows, KeyRows(prompt, screen.columns()).size());
  }
  return MenuLayout::For(screen.columns(), screen.rows(), static_cast<int>(key_rows));
}

void DrawLoading(TextScreen& screen) {
  Blank(screen);
  DrawTitleBar(screen);
  Put(screen, kTitleColumn, kMenuFirstListRow, kLightGrey, "Looking for your games in roms/ ...");
}

void DrawTooSmall(TextScreen& screen) {
  Blank(screen);
  const std::string lines[] = {
      "The menu needs a terminal of at least " + std::to_string(MenuLayout::kLeastColumns) + "x" +
          std::to_string(MenuLayout::kLeastRows) + ",",
      "and this one is " + std::to_string(screen.columns()) + "x" + std::to_string(screen.rows()) + ".",
      "Make it larger to go on; F10 leaves.",
  };
  const int count = static_cast<int>(std::size(lines));
  int row = std::max(1, (screen.rows() - count) / 2 + 1);
  for (const std::string& line : lines) {
    const int column = 1 + std::max(0, (screen.columns() - static_cast<int>(line.size())) / 2);
    Put(screen, column, row++, line == lines[0] ? kWhite : kLightGrey, line);
  }
  screen.Locate(1, 1);
}

void DrawMenu(TextScreen& screen, const MenuList& list, const MenuPrompt& prompt,
              std::string_view machine_note) {
  const MenuLayout layout = LayoutOf(screen);
  if (layout.too_small) {
    DrawTooSmall(screen);
    return;
  }
  Blank(screen);
  if (prompt.picture) {
    // The picture itself is drawn over the blank rows (MenuPicture).
    DrawKeyHelp(screen, layout, prompt);
    if (const std::optional<MenuGame> game = list.selected()) {
      Put(screen, 2, layout.count_row, kLightGrey,
          game->title.substr(0, static_cast<std::size_t>(screen.columns() - 2)));
    }
    screen.Locate(1, layout.count_row);
    return;
  }
  DrawTitleBar(screen);
  if (const std::optional<MenuGame> game = list.selected()) {
    const auto room = static_cast<std::size_t>(screen.columns() - 2);
    const ShownText line = FitToWidth(DetailsText(*game, machine_note, prompt.remembered), room);
    Put(screen, 2, layout.details_row, kLightGrey, line.codes);
    for (const auto& [at, glyph] : line.beyond) {
      screen.SetGlyph(2 + static_cast<int>(at), layout.details_row, glyph);
    }
  }
  if (prompt.listing_skipped) {
    DrawSkippedFiles(screen, layout, list.skipped());
  } else {
    DrawList(screen, layout, list);
  }
  DrawDetailsArea(screen, layout, list, machine_note, prompt);
  DrawStatus(screen, layout, list, prompt);
  DrawKeyHelp(screen, layout, prompt);
  screen.SetForeground(kLightGrey);
  screen.Locate(1, layout.count_row);
}

}  // namespace bramble
