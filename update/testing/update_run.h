// A run of the update utility for a test: a fresh front-end
// directory, the screen, a scripted console and a file system that counts and
// can fail operations.
#pragma once

#include <string>

#include "common/testing/case_name.h"
#include "common/testing/caught_failure.h"
#include "common/testing/faulty_file_system.h"
#include "common/testing/open_descriptors.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/records/testing/record_bytes.h"
#include "update/screen/testing/scripted_console.h"
#include "update/screen/testing/texts_shown_at.h"
#include "update/update_runs.h"

namespace bramble::testing {

// What the utility works with, made afresh: the front-end directory is the
// current directory while this lives; the screen is as a new one is.
struct UtilityParts {
  TempFrontEnd dir;
  FaultyFileSystem files{PosixFileSystem()};
  TextScreen screen;
  ScriptedConsole console;
  Ui ui{screen, console};
  UpdateContext context{files, ui};
};

// For a run's phases: the screen starts as the start-up leaves it, green on
// black, rows 5-24 blank.
class UpdateRun : public UtilityParts {
 public:
  UpdateRun() {
    screen.SetForeground(2);
    screen.SetBackground(0);
  }

  std::string Row(int row) const { return screen.TrimmedRow(row); }
  int Colour(int column, int row) const { return screen.At(column, row).foreground; }
};

}  // namespace bramble::testing
