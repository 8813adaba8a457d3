#include "menu/menu_layout.h"

#include <algorithm>

namespace bramble {

MenuLayout MenuLayout::For(int columns, int rows, int key_rows) {
  MenuLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  layout.key_rows = std::max(key_rows, 1);
  // Title bar, details line, rule and count line, besides the list and the
  // key help.
  layout.list_rows = rows - 4 - layout.key_rows;
  layout.too_small = columns < kLeastColumns || rows < kLeastRows || layout.list_rows < 1;
  if (layout.too_small) {
    layout.list_rows = 0;
    return layout;
  }
  layout.rule_row = layout.first_list_row + layout.list_rows;
  layout.count_row = layout.rule_row + 1;
  layout.first_key_row = layout.count_row + 1;
  const bool beside = columns >= kDetailsAreaColumns;
  layout.list_columns = beside ? kListColumnsBesideDetails : columns;
  if (beside) {
    // A column of rule and a blank one between the list and the details,
    // and a blank one at the right edge.
    layout.details_area = {layout.list_columns + 3, layout.first_list_row, columns - layout.list_columns - 3,
                           layout.list_rows};
    const int below_text = layout.details_area.rows - kDetailsTextRows - 1;
    if (below_text > 0) {
      layout.picture_area = {layout.details_area.column, layout.details_area.row + kDetailsTextRows + 1,
                             layout.details_area.columns, below_text};
    }
  }
  return layout;
}

}  // namespace bramble
