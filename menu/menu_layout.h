// Where the parts of the menu's screen stand, at any size of the terminal
// from 80x24 up.
#pragma once

namespace bramble {

// Rows of the PC's 80x25 screen, as MenuLayout::For(80, 25) places them:
// title bar, details line, list, rule, count line, key line.
constexpr int kMenuDetailsRow = 2;
constexpr int kMenuFirstListRow = 3;
constexpr int kMenuListRows = 20;
constexpr int kMenuCountRow = 24;
constexpr int kMenuKeyRow = 25;
// The column the titles start in.
constexpr int kMenuTitleColumn = 5;

// A rectangle of cells: its top left cell (from 1) and its size; no cell at
// all when either size is 0.
struct ScreenArea {
  int column = 1;
  int row = 1;
  int columns = 0;
  int rows = 0;
  bool empty() const { return columns <= 0 || rows <= 0; }
  friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// The menu at one size: the title bar on row 1, the details line on row 2,
// the list below it, then the rule, the count line (also the search line,
// the questions and the messages) and the key help, at the foot of the
// screen whatever its height. More rows show more games; from
// kDetailsAreaColumns on the list keeps 80 columns and the details area
// stands to its right, the game's picture in its lower part.
struct MenuLayout {
  static constexpr int kLeastColumns = 80;
  static constexpr int kLeastRows = 24;
  static constexpr int kDetailsAreaColumns = 120;
  static constexpr int kListColumnsBesideDetails = 80;
  // The rows at the top of the details area that hold its text.
  static constexpr int kDetailsTextRows = 8;

  int columns = 0;
  int rows = 0;
  // Smaller than the least size: the menu shows only a screen that says so.
  bool too_small = false;
  int details_row = kMenuDetailsRow;
  int first_list_row = kMenuFirstListRow;
  int list_rows = 0;
  // The columns the list takes from column 1; its scroll marks stand in the
  // last but one of them.
  int list_columns = 0;
  int rule_row = 0;
  int count_row = 0;
  int first_key_row = 0;
  int key_rows = 0;
  // Right of the list, beside it from its first row to its last; empty below
  // kDetailsAreaColumns columns.
  ScreenArea details_area;
  // The lower part of the details area, below its text: where the game's
  // picture goes. Empty when the details area is, or too low to hold one.
  ScreenArea picture_area;

  // The layout of a screen this size whose key help takes `key_rows` rows.
  static MenuLayout For(int columns, int rows, int key_rows = 1);
};

}  // namespace bramble
