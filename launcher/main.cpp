// launcher: the program the user starts in the front-end directory. It runs
// the menu, the emulator batch file and the update utility, as the control
// file asks, and writes nothing to the screen but a failure report.
#include <cstdio>
#include <new>

#include "common/file_system.h"
#include "common/memory_reserve.h"
#include "common/plain_failure_report.h"
#include "common/termination_signals.h"
#include "launcher/cycle.h"
#include "launcher/program_runner.h"
#include "launcher/terminal_report.h"

int main() {
  // Memory short before the cycle's own report can be made: the standard
  // failure report all the same, made ready here.
  bramble::PrepareOutOfMemoryReport("LAUNCHER", 0);
  if (!bramble::ReserveMemoryForFailures()) bramble::EndWithOutOfMemoryReport();
  bramble::IgnoreFileSizeAndPipeSignals();  // the started programs get both back at their defaults
  // For the launcher's whole life, a signal that would end it is noted: one
  // that comes while a program runs is passed on to the program's process
  // group, and the launcher ends by it once the program has ended and the
  // terminal is back; one at the failure report's key wait ends the wait.
  const bramble::TerminationSignals signals;
  int signal_number = 0;
  try {
    bramble::PosixProgramRunner runner;
    bramble::TerminalReportSink sink;
    bramble::RunLauncher(bramble::PosixFileSystem(), runner, sink);
  } catch (const bramble::TerminationRequested& termination) {
    signal_number = termination.signal_number();
  } catch (const std::bad_alloc&) {
    // The report itself found no memory.
    bramble::EndWithOutOfMemoryReport();
  } catch (...) {
    // Nothing is left to report with; the exit code is 0 in every case.
  }
  std::fflush(stdout);
  if (signal_number != 0) bramble::EndBySignal(signal_number);
  return 0;
}
