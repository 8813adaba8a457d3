// Test helpers for whole update runs: a fresh front-end directory, the screen,
// a scripted console and a file system that counts and can fail operations.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/faulty_file_system.h"
#include "common/testing/temp_dir.h"
#include "update/records/records.h"
#include "update/records/testing_records.h"
#include "update/screen/scripted_console.h"
#include "update/update_runs.h"

namespace bramble::testing {

// The source file of a kind, as the user puts it in place.
inline std::string SourcePath(SourceKind kind) {
  return kind == SourceKind::Catalogue ? "update/msx.dat" : "update/update.dat";
}

// An extended key: character 0, then the scan code.
inline std::string Extended(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Keys typed ahead, ordinary (one character) and extended (two).
inline void TypeAhead(ScriptedConsole& console, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (key.size() == 2) {
      console.TypeExtended(static_cast<std::uint8_t>(key[1]));
    } else {
      console.Type(key);
    }
  }
}

// Names parameterised cases by their `name` member.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param_info) {
  return param_info.param.name;
}

// The file descriptors this process holds open: a run must give back every
// one it took, on every way out.
inline std::size_t OpenDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// The texts written starting at (row, column), one entry for each run of
// writes that begins there and goes on cell by cell to the right: the running
// percentages of a loop, in order, and nothing that merely passes that cell.
class TextsShownAt final : public ScreenObserver {
 public:
  TextsShownAt(const TextScreen& screen, int row, int column)
      : screen_(screen), row_(row), column_(column) {}
  void CellWritten(int row, int column) override {
    if (row == row_ && column == column_) {
      shown.emplace_back();
    } else if (row != row_ || column != last_column_ + 1 || shown.empty()) {
      last_column_ = -1;
      return;
    }
    shown.back() += static_cast<char>(screen_.At(row, column).code);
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

// One run of the update utility's phases in a fresh front-end directory. The
// screen starts as the start-up leaves it: green on black, rows 5-24 blank.
class UpdateRun {
 public:
  UpdateRun() {
    screen.SetForeground(2);
    screen.SetBackground(0);
  }

  std::string Row(int row) const { return screen.TrimmedRow(row); }
  int Colour(int row, int column) const { return screen.At(row, column).foreground; }

  TempFrontEnd dir;
  FaultyFileSystem files{PosixFileSystem()};
  TextScreen screen;
  ScriptedConsole console;
  Ui ui{screen, console};
  UpdateContext context{files, ui};
};

}  // namespace bramble::testing
