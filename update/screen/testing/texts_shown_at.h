// A ScreenObserver for tests that collects what is written at one position.
#pragma once

#include <string>
#include <vector>

#include "update/screen/text_screen.h"

namespace bramble::testing {

// The texts written starting at (column, row), one entry for each run of
// writes that begins there and goes on cell by cell to the right: the running
// percentages of a loop, in order, and nothing that merely passes that cell.
class TextsShownAt final : public ScreenObserver {
 public:
  TextsShownAt(const TextScreen& screen, int column, int row) : screen_(screen), row_(row), column_(column) {}
  void CellWritten(int column, int row) override {
    if (row == row_ && column == column_) {
      shown.emplace_back();
    } else if (row != row_ || column != last_column_ + 1 || shown.empty()) {
      last_column_ = -1;
      return;
    }
    shown.back() += static_cast<char>(screen_.At(column, row).code);
    last_column_ = column;
  }
  void WindowChanged() override { last_column_ = -1; }
  std::vector<std::string> shown;

 private:
  const TextScreen& screen_;
  int row_;
  int column_;
  int last_column_ = -1;
};

}  // namespace bramble::testing
