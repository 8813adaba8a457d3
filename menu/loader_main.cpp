// loader.exe: the demo menu that the launcher starts. It shows the games of
// system/msx.bin and leaves the user's choice in system/loader.ini.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <exception>
#include <new>
#include <source_location>
#include <string>
#include <string_view>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "common/memory_reserve.h"
#include "common/plain_failure_report.h"
#include "common/termination_signals.h"
#include "common/unique_fd.h"
#include "machines/trial_folder.h"
#include "menu/game_machines.h"
#include "menu/menu.h"
#include "update/screen/terminal_console.h"
#include "update/screen/text_screen.h"

namespace {

constexpr std::string_view kModuleName = "LOADER";

// A menu that cannot run leaves "exit": with "loader" left standing the
// launcher would start it again at once, for ever.
void LeaveExit() {
  try {
    bramble::WriteControlWord(bramble::PosixFileSystem(), bramble::kExitWord, bramble::OpenMode::Renew);
  } catch (const std::exception&) {
    // Nothing more to do: the reason is on the screen.
  }
}

int GiveUp(std::string_view reason) {
  std::fprintf(stderr, "loader.exe: %.*s\n", static_cast<int>(reason.size()), reason.data());
  LeaveExit();
  return 1;
}

// A failure, once the screen is the terminal's own again: "exit", then the
// standard failure report.
int Report(const bramble::Failure& failure) {
  LeaveExit();
  bramble::WritePlainFailureReport(bramble::FailureLine(failure, kModuleName));
  return 1;
}

// Before the report of memory run out, "exit" is written without a byte of
// memory: opened without following a link, cut and written in place.
void LeaveExitWithoutMemory() {
  const bramble::UniqueFd fd(::open(
      bramble::kControlFilePath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!fd) return;
  static constexpr char kLine[] = "exit\r\n";
  if (::write(fd.get(), kLine, sizeof kLine - 1) == static_cast<ssize_t>(sizeof kLine - 1)) ::fsync(fd.get());
}

}  // namespace

int main() {
  // Memory short before the screen is up or once it is down: "exit", then
  // the standard failure report straight on the terminal.
  bramble::PrepareOutOfMemoryReport(kModuleName, 1, LeaveExitWithoutMemory);
  if (!bramble::ReserveMemoryForFailures() || !bramble::StartSha1()) bramble::EndWithOutOfMemoryReport();
  try {
    bramble::TextScreen screen;
    std::string error;
    const auto console = bramble::TerminalConsole::Create(screen, error);
    if (!console) return GiveUp("needs a terminal (" + error + ")");
    console->FollowTerminalSize();
    // What the trials of a menu that was killed left behind; those of a
    // menu running beside this one stay.
    bramble::machines::SweepStaleTrialFolders(bramble::kSystemDirectory);
    bramble::machines::SweepStaleCacheCopies(bramble::kMachinesCachePath);
    // Which machines start here is asked of openMSX while the ROMs are looked
    // for and the list is shown; until it is known, the cache's answer stands.
    bramble::FinderMachines machines(bramble::machines::FindOpenMsx(), bramble::kMachinesCachePath);
    machines.Start();
    bramble::RunMenu(screen, *console, bramble::PosixFileSystem(), &machines, bramble::OpenMsxMapperFinder);
    return 0;
  } catch (const bramble::TerminationRequested& request) {
    // The terminal is restored by now; end the way the signal would have.
    bramble::EndBySignal(request.signal_number());
  } catch (const bramble::Failure& failure) {
    return Report(failure);
  } catch (const std::bad_alloc&) {
    bramble::EndWithOutOfMemoryReport();
  } catch (const std::exception&) {
    return Report(bramble::Failure(bramble::ErrorText::IllegalFunctionCall, std::source_location::current()));
  }
}
