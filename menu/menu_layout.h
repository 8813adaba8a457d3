// Where the parts of the menu's screen stand.
#pragma once

namespace bramble {

// Rows of the screen: title bar, details line, list, rule, count line, key line.
constexpr int kMenuDetailsRow = 2;
constexpr int kMenuFirstListRow = 3;
constexpr int kMenuListRows = 20;
constexpr int kMenuCountRow = 24;
constexpr int kMenuKeyRow = 25;
// The column the titles start in.
constexpr int kMenuTitleColumn = 5;

}  // namespace bramble
