// update.exe: the database update utility, started by the launcher.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <source_location>
#include <string>

#include "common/failure.h"
#include "common/file_system.h"
#include "common/memory_reserve.h"
#include "common/plain_failure_report.h"
#include "common/termination_signals.h"
#include "update/screen/effects.h"
#include "update/screen/terminal_console.h"
#include "update/screen/text_screen.h"
#include "update/update_runs.h"

namespace {

constexpr std::string_view kModuleName = "UPDATE";

int Run() {
  bramble::TextScreen screen;
  std::unique_ptr<bramble::TerminalConsole> console;
  try {
    // The terminal first: without one, no file is touched.
    std::string reason;
    console = bramble::TerminalConsole::Create(screen, reason);
    if (console == nullptr) {
      std::fprintf(stderr, "update.exe: needs a terminal (%s)\n", reason.c_str());
      return 2;
    }
  } catch (const bramble::TerminationRequested& termination) {
    // A signal while the first picture was sent; the terminal is back.
    bramble::EndBySignal(termination.signal_number());
  }

  int exit_code = 0;
  int signal_number = 0;
  try {
    bramble::Ui ui{screen, *console};
    bramble::UpdateContext context{bramble::PosixFileSystem(), ui};
    exit_code = bramble::UpdateProgram(context);
  } catch (const bramble::TerminationRequested& termination) {
    signal_number = termination.signal_number();
  } catch (const bramble::Failure& failure) {
    // The report on the screen failed itself: it goes on the terminal.
    console.reset();
    bramble::WritePlainFailureReport(bramble::FailureLine(failure, kModuleName));
    return 0;
  }
  console.reset();  // the terminal as it was, before anything else is said

  if (signal_number != 0) {
    // End as the signal would have ended us, now that the terminal is back.
    bramble::EndBySignal(signal_number);
  }
  return exit_code;
}

}  // namespace

int main() {
  // Memory short before the screen is up, or once it is down (a throw from
  // the screen's own report): the standard failure report straight on the
  // terminal, and no file touched.
  bramble::PrepareOutOfMemoryReport(kModuleName, 0);
  if (!bramble::ReserveMemoryForFailures()) bramble::EndWithOutOfMemoryReport();
  bramble::IgnoreFileSizeAndPipeSignals();
  try {
    return Run();
  } catch (const bramble::TerminationRequested& termination) {
    bramble::EndBySignal(termination.signal_number());
  } catch (const std::bad_alloc&) {
    bramble::EndWithOutOfMemoryReport();
  } catch (const std::exception&) {
    bramble::WritePlainFailureReport(bramble::FailureLine(
        bramble::Failure(bramble::ErrorText::IllegalFunctionCall, std::source_location::current()),
        kModuleName));
    return 0;
  }
}
