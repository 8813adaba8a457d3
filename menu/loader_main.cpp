// loader.exe: the demo menu that the launcher starts. It shows the games of
// system/msx.bin and leaves the user's choice in system/loader.ini.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "common/memory_reserve.h"
#include "common/termination_signals.h"
#include "common/unique_fd.h"
#include "machines/trial_folder.h"
#include "menu/game_machines.h"
#include "menu/menu.h"
#include "update/screen/terminal_console.h"
#include "update/screen/text_screen.h"

namespace {

// A menu that cannot run leaves "exit": with "loader" left standing the
// launcher would start it again at once, for ever.
int GiveUp(std::string_view reason) {
  std::fprintf(stderr, "loader.exe: %.*s\n", static_cast<int>(reason.size()), reason.data());
  try {
    bramble::WriteControlWord(bramble::PosixFileSystem(), bramble::kExitWord, bramble::OpenMode::Renew);
  } catch (const std::exception&) {
    // Nothing more to do: the reason is on the screen.
  }
  return 1;
}

// The control file holds "exit" afterwards, written without a byte of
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
  if (!bramble::ReserveMemoryForFailures()) {
    // Not even the reserve: nothing that allocates can run, so "exit" is
    // written with plain calls.
    std::fputs("loader.exe: not enough memory to start\n", stderr);
    LeaveExitWithoutMemory();
    return 1;
  }
  if (!bramble::StartSha1()) return GiveUp("not enough memory to start");
  bramble::TextScreen screen;
  try {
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
    return GiveUp(std::string(bramble::MessageText(failure.text())));
  } catch (const std::exception& unexpected) {
    return GiveUp(unexpected.what());
  }
}
