#include "launcher/cycle.h"

#include <cstdint>
#include <string>

#include "common/control_file.h"
#include "common/failure_report.h"

namespace bramble {
namespace {

constexpr const char* kModuleName = "LAUNCHER";

// A missing or empty control file is repaired once, at start, so the very
// first turn starts the menu.
void FirstRunCheck(FileSystem& files) {
  const auto file = files.Open(kControlFilePath, OpenMode::ReadWrite);
  const std::uint64_t length = file->Length();
  file->Close();
  if (length == 0) WriteControlWord(files, "loader");
}

}  // namespace

void RunLauncherCycle(FileSystem& files, ProgramRunner& runner) {
  FirstRunCheck(files);
  bool done = false;
  while (!done) {
    const std::string word = ReadControlWord(files);
    if (word == "loader") {
      // A menu the shell could not run leaves "loader" standing, and the
      // next turn would try it again for ever. A menu that did run and left
      // another word goes on with the cycle, whatever its status.
      if (runner.RunAndWait("loader.exe") == ProgramEnd::CouldNotRun && ReadControlWord(files) == "loader") {
        Fail(ErrorText::FileNotFound);
      }
    } else if (word == "msx") {
      runner.RunAndWait("msx.bat");
      WriteControlWord(files, "loader");
    } else if (word == "update 1" || word == "update 2") {
      runner.RunAndWait("update.exe");
      WriteControlWord(files, "loader");
    } else if (word == "exit") {
      done = true;
      WriteControlWord(files, "loader");
    } else {
      // A line that is no command word would have the cycle read the file
      // again and again at full speed; start the menu instead.
      WriteControlWord(files, "loader");
    }
  }
}

void RunLauncher(FileSystem& files, ProgramRunner& runner, ReportSink& sink) {
  RunWithFailureReport(sink, kModuleName, [&] { RunLauncherCycle(files, runner); });
}

}  // namespace bramble
