// launcher: the program the user starts in the front-end directory. It runs
// the menu, the emulator batch file and the update utility, as the control
// file asks, and writes nothing to the screen but a failure report.
#include <csignal>
#include <cstdio>

#include "common/file_system.h"
#include "launcher/cycle.h"
#include "launcher/program_runner.h"
#include "launcher/terminal_report.h"

int main() {
  // A file-size limit and a closed pipe make the calls fail (EFBIG, EPIPE),
  // so the failure report follows instead of the end of the process. The
  // started programs get both back at their defaults.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    bramble::PosixProgramRunner runner;
    bramble::TerminalReportSink sink;
    if (!bramble::RunLauncher(bramble::PosixFileSystem(), runner, sink)) {
      std::fputs("launcher: another launcher is already running in this directory\n", stderr);
      return 1;
    }
  } catch (...) {
    // Nothing is left to report with; the exit code is 0 in every case.
  }
  std::fflush(stdout);
  return 0;
}
