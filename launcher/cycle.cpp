#include "launcher/cycle.h"

#include <cstdint>
#include <memory>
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
  if (length == 0) WriteControlWord(files, kLoaderWord);
}

}  // namespace

void RunLauncherCycle(FileSystem& files, ProgramRunner& runner) {
  FirstRunCheck(files);
  bool done = false;
  while (!done) {
    const std::string word = ReadControlWord(files);
    if (word == kLoaderWord) {
      // A menu that is not there would leave "loader" standing, and the
      // next turn would try it again for ever; it is looked for first, as
      // the shell will look for it. One that is there runs, and runs again
      // while it leaves "loader", whatever its status.
      if (!runner.Finds(kMenuProgram)) Fail(ErrorText::FileNotFound);
      runner.RunAndWait(kMenuProgram);
    } else if (word == kEmulatorWord) {
      runner.RunAndWait(kEmulatorProgram);
      WriteControlWord(files, kLoaderWord);
    } else if (word == kCatalogueUpdateWord || word == kUpdateFileWord) {
      runner.RunAndWait(kUpdateProgram);
      WriteControlWord(files, kLoaderWord);
    } else if (word == kExitWord) {
      done = true;
      WriteControlWord(files, kLoaderWord);
    } else {
      // A line that is no command word would have the cycle read the file
      // again and again at full speed; start the menu instead.
      WriteControlWord(files, kLoaderWord);
    }
  }
}

void RunLauncher(FileSystem& files, ProgramRunner& runner, ReportSink& sink) {
  RunWithFailureReport(sink, kModuleName, [&] {
    // The directory, not a file of the cycle, so the started programs may
    // read and rewrite every file freely. update.exe takes the system
    // folder's lock, not this one, and so runs under its launcher.
    const std::unique_ptr<DirectoryLock> lock = files.TryLockDirectory(".", kLauncherLockPath);
    if (lock == nullptr) Fail(ErrorText::PathFileAccessError);
    RunLauncherCycle(files, runner);
  });
}

}  // namespace bramble
