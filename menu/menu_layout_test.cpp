#include "menu/menu_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace bramble {
namespace {

TEST(MenuLayout, EveryPartStandsOnTheScreenAtEachSize) {
  const struct {
    int columns, rows, key_rows;
    int list_rows, list_columns, count_row;
    ScreenArea details, picture;
  } cases[] = {
      {80, 24, 1, 19, 80, 23, {}, {}},
      {80, 25, 1, kMenuListRows, 80, kMenuCountRow, {}, {}},
      {119, 30, 1, 25, 119, 29, {}, {}},  // wider, but no room for the details beside the list
      {120, 40, 1, 35, 80, 39, {83, 3, 37, 35}, {83, 12, 37, 26}},
      {200, 60, 1, 55, 80, 59, {83, 3, 117, 55}, {83, 12, 117, 46}},
      {80, 24, 2, 18, 80, 22, {}, {}},               // key help on two rows: the list gives one up
      {120, 24, 11, 9, 80, 13, {83, 3, 37, 9}, {}},  // a list too short for a picture beside it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + ", key rows " +
                 std::to_string(c.key_rows));
    const MenuLayout layout = MenuLayout::For(c.columns, c.rows, c.key_rows);
    EXPECT_FALSE(layout.too_small);
    EXPECT_EQ(layout.list_rows, c.list_rows);
    EXPECT_EQ(layout.list_columns, c.list_columns);
    EXPECT_EQ(layout.count_row, c.count_row);
    // Top to bottom without a gap or an overlap, the last key row the screen's last.
    EXPECT_EQ(layout.details_row, 2);
    EXPECT_EQ(layout.first_list_row, 3);
    EXPECT_EQ(layout.rule_row, layout.first_list_row + layout.list_rows);
    EXPECT_EQ(layout.count_row, layout.rule_row + 1);
    EXPECT_EQ(layout.first_key_row, layout.count_row + 1);
    EXPECT_EQ(layout.first_key_row + layout.key_rows - 1, c.rows);
    EXPECT_EQ(layout.details_area, c.details);
    EXPECT_EQ(layout.picture_area, c.picture);
    for (const ScreenArea& area : {layout.details_area, layout.picture_area}) {
      if (area.empty()) continue;
      EXPECT_GT(area.column, layout.list_columns);
      EXPECT_LE(area.column + area.columns - 1, c.columns);
      EXPECT_LE(area.row + area.rows - 1, layout.rule_row - 1);
    }
  }
}

TEST(MenuLayout, SmallerThan80x24IsTooSmall) {
  const struct {
    int columns, rows;
  } cases[] = {{79, 24}, {80, 23}, {70, 20}, {200, 23}, {79, 60}, {1, 2}, {0, 0}};
  for (const auto& c : cases) {
    const MenuLayout layout = MenuLayout::For(c.columns, c.rows);
    EXPECT_TRUE(layout.too_small) << c.columns << "x" << c.rows;
    EXPECT_EQ(layout.list_rows, 0) << c.columns << "x" << c.rows;
  }
  EXPECT_FALSE(MenuLayout::For(80, 24).too_small);
}

}  // namespace
}  // namespace bramble
