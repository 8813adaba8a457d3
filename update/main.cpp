// update.exe: the database update utility, started by the launcher.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "common/file_system.h"
#include "common/memory_reserve.h"
#include "common/termination_signals.h"
#include "update/screen/effects.h"
#include "update/screen/terminal_console.h"
#include "update/screen/text_screen.h"
#include "update/update_runs.h"

namespace {

// Memory short before anything can be shown: one line, and no file touched.
int NotEnoughMemory() {
  std::fputs("update.exe: not enough memory to start\n", stderr);
  return 2;
}

}  // namespace

int main() {
  if (!bramble::ReserveMemoryForFailures()) return NotEnoughMemory();
  bramble::IgnoreFileSizeAndPipeSignals();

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
  } catch (const std::bad_alloc&) {
    return NotEnoughMemory();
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
  } catch (const std::exception& unexpected) {
    // Only when the failure report itself cannot be shown: say so outside it.
    console.reset();
    std::fprintf(stderr, "update.exe: %s\n", unexpected.what());
    return 1;
  }
  console.reset();  // the terminal as it was, before anything else is said

  if (signal_number != 0) {
    // End as the signal would have ended us, now that the terminal is back.
    bramble::EndBySignal(signal_number);
  }
  return exit_code;
}
