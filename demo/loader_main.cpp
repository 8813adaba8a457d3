// loader.exe: the demo menu that the launcher starts. It shows the games of
// system/msx.bin and leaves the user's choice in system/loader.ini.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>

#include "common/failure.h"
#include "common/file_system.h"
#include "demo/menu.h"
#include "update/screen/terminal_console.h"
#include "update/screen/text_screen.h"

int main() {
  bramble::TextScreen screen;
  try {
    std::string error;
    const auto console = bramble::TerminalConsole::Create(screen, error);
    if (!console) {
      // The control file stays as it is: nothing was chosen.
      std::cerr << "loader.exe: needs a terminal (" << error << ")\n";
      return 1;
    }
    bramble::RunMenu(screen, *console, bramble::PosixFileSystem());
    return 0;
  } catch (const bramble::TerminationRequested& request) {
    // The terminal is restored by now; end the way the signal would have.
    std::signal(request.signal_number(), SIG_DFL);
    std::raise(request.signal_number());
    return 1;
  } catch (const bramble::Failure& failure) {
    std::cerr << "loader.exe: " << bramble::MessageText(failure.text()) << "\n";
    return 1;
  } catch (const std::exception& unexpected) {
    std::cerr << "loader.exe: " << unexpected.what() << "\n";
    return 1;
  }
}
