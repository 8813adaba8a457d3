// launcher: the program the user starts in the front-end directory. It runs
// the menu, the emulator batch file and the update utility, as the control
// file asks, and writes nothing to the screen but a failure report.
#include <cstdio>

#include "common/file_system.h"
#include "launcher/cycle.h"
#include "launcher/program_runner.h"
#include "launcher/terminal_report.h"

int main() {
  try {
    bramble::PosixProgramRunner runner;
    bramble::TerminalReportSink sink;
    bramble::RunLauncher(bramble::PosixFileSystem(), runner, sink);
  } catch (...) {
    // Nothing is left to report with; the exit code is 0 in every case.
  }
  std::fflush(stdout);
  return 0;
}
