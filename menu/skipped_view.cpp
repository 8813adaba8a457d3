#include "menu/skipped_view.h"

#include <algorithm>

#include "menu/details_line.h"
#include "menu/menu_layout.h"

namespace bramble {
namespace {

constexpr int kLightGrey = 7, kYellow = 14, kWhite = 15;
constexpr int kTextColumn = 2;
constexpr std::size_t kWidth = kColumns - 2;

}  // namespace

std::string SkippedCount(const std::vector<SkippedFile>& skipped) {
  if (skipped.empty()) return {};
  return std::to_string(skipped.size()) + (skipped.size() == 1 ? " file" : " files") + " skipped: F8";
}

void DrawSkippedFiles(TextScreen& screen, const std::vector<SkippedFile>& skipped) {
  screen.SetForeground(kWhite);
  screen.Locate(kTextColumn, kMenuFirstListRow);
  screen.WriteText("Files of roms/ that give no game (any key: back to the list):");
  const std::size_t rows = kMenuListRows - 1;
  // The last row says how many more when they do not all fit.
  const std::size_t shown = skipped.size() <= rows ? skipped.size() : rows - 1;
  for (std::size_t i = 0; i < shown; ++i) {
    const int row = kMenuFirstListRow + 1 + static_cast<int>(i);
    const std::string name = FileNameForScreen(skipped[i].path).codes;
    screen.SetForeground(kYellow);
    screen.Locate(kTextColumn, row);
    screen.WriteText(FitToWidth(name, kWidth));
    if (name.size() + 2 < kWidth) {
      screen.SetForeground(kLightGrey);
      screen.WriteText(FitToWidth(": " + SkipText(skipped[i]), kWidth - name.size()));
    }
  }
  if (shown < skipped.size()) {
    screen.SetForeground(kLightGrey);
    screen.Locate(kTextColumn, kMenuFirstListRow + static_cast<int>(rows));
    screen.WriteText("... and " + std::to_string(skipped.size() - shown) + " more");
  }
}

}  // namespace bramble
