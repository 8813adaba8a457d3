/*
 * Turns the list of skipped files into a count for the status line and into rows drawn over the
 * game list. Drawing fits names, reasons and the number of files to the layout it is given, so it
 * must be the layout of the screen passed with it.
 */
#include "menu/skipped_view.h"

#include <algorithm>

#include "menu/details_line.h"
#include "menu/menu_layout.h"

namespace bramble {
namespace {

constexpr int kLightGrey = 7, kYellow = 14, kWhite = 15;
constexpr int kTextColumn = 2;

}  // namespace

std::string SkippedCount(const std::vector<SkippedFile>& skipped) {
  if (skipped.empty()) return {};
  return std::to_string(skipped.size()) + (skipped.size() == 1 ? " file" : " files") + " skipped: F8";
}

void DrawSkippedFiles(TextScreen& screen, const MenuLayout& layout, const std::vector<SkippedFile>& skipped) {
  const auto width = static_cast<std::size_t>(std::max(layout.list_columns - 2, 10));
  screen.SetForeground(kWhite);
  screen.Locate(kTextColumn, layout.first_list_row);
  screen.WriteText(FitToWidth("Files of roms/ that give no game (any key: back to the list):", width));
  // One row goes to the heading. With 20 list rows, 19 are left: 30 files then show 18 and "...
  // and 12 more" on the last.
  const auto rows = static_cast<std::size_t>(std::max(layout.list_rows - 1, 2));
  // The last row says how many more when they do not all fit.
  const std::size_t shown = skipped.size() <= rows ? skipped.size() : rows - 1;
  for (std::size_t i = 0; i < shown; ++i) {
    const int row = layout.first_list_row + 1 + static_cast<int>(i);
    const std::string name = FileNameForScreen(skipped[i].path).codes;
    screen.SetForeground(kYellow);
    screen.Locate(kTextColumn, row);
    screen.WriteText(FitToWidth(name, width));
    // The reason is written only when a column is left for it after the colon and blank.
    if (name.size() + 2 < width) {
      screen.SetForeground(kLightGrey);
      screen.WriteText(FitToWidth(": " + SkipText(skipped[i]), width - name.size()));
    }
  }
  if (shown < skipped.size()) {
    screen.SetForeground(kLightGrey);
    screen.Locate(kTextColumn, layout.first_list_row + static_cast<int>(rows));
    screen.WriteText("... and " + std::to_string(skipped.size() - shown) + " more");
  }
}

}  // namespace bramble
