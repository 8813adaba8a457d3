// bramble: the front-end as an installed program. Makes the user's
// front-end directory ready (bramble/set_up.h) and becomes the launcher in
// it, with the install's program folder searched after the directory itself.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bramble/options.h"
#include "bramble/places.h"
#include "bramble/set_up.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

bramble::Environment TheEnvironment() {
  bramble::Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const std::size_t equals = variable.find('=');
    if (equals != std::string_view::npos) {
      environment.emplace(variable.substr(0, equals), variable.substr(equals + 1));
    }
  }
  return environment;
}

std::string AccountHome() {
  const struct passwd* account = ::getpwuid(::getuid());
  return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
}

// The install's program folder: where it lies from the folder of this
// program, which the build knows, so that the install may be moved whole.
fs::path ProgramFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw bramble::SetUpError("cannot tell where bramble is installed: " + error.message());
  return (self.parent_path() / BRAMBLE_PROGRAMS_FROM_BIN).lexically_normal();
}

// openMSX's software database, where openmsx-data installs it (or under
// OPENMSX_SYSTEM_DATA, as openMSX itself looks).
fs::path SoftwareDatabase(const bramble::Environment& environment) {
  const auto found = environment.find("OPENMSX_SYSTEM_DATA");
  const fs::path data =
      found != environment.end() && !found->second.empty() ? found->second : "/usr/share/openmsx";
  return data / "softwaredb.xml";
}

void SayWhatWasDone(const bramble::SetUpPlan& plan, const bramble::SetUpDone& done) {
  if (done.made_directory) std::cout << "bramble: made your front-end directory " << plan.front_end << "\n";
  if (done.lacks_software_database) {
    std::cout << "bramble: openMSX's software database " << plan.software_database
              << " is not there (Debian package openmsx-data), so there is no game database yet;\n"
                 "         install it and start bramble again to make one\n";
  }
  if (done.made_directory || done.made_data) {
    std::cout << "bramble: put your ROM files (.rom, .mx1, .mx2, .col, .zip, ...) in " << done.rom_folder
              << "\n         the menu finds them each time it starts\n";
  }
}

// After the first run's messages, a key before the menu takes the screen,
// so that they can be read.
void AwaitEnter() {
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) return;
  std::cout << "Press Enter to open the menu." << std::flush;
  std::string ignored;
  std::getline(std::cin, ignored);
}

int Run(const bramble::CommandLine& line) {
  const bramble::Environment environment = TheEnvironment();
  const fs::path home = bramble::HomeFolder(environment, AccountHome());
  const bramble::Settings settings = bramble::ReadSettings(bramble::SettingsFile(environment, home), home);
  const fs::path programs = ProgramFolder();
  bramble::SetUpPlan plan;
  plan.front_end = bramble::FrontEndDirectory(environment, home);
  plan.rom_folder = bramble::ChosenRomFolder(line.roms, settings, fs::current_path());
  plan.data_tool = programs / BRAMBLE_DATA_TOOL;
  plan.software_database = SoftwareDatabase(environment);
  const bramble::SetUpDone done = bramble::SetUpFrontEnd(plan);
  SayWhatWasDone(plan, done);
  if (done.made_directory || done.made_data) AwaitEnter();

  // The launcher starts each program through the shell with its own
  // directory in front of PATH: the user's own programs there come first,
  // the install's next.
  std::error_code error;
  fs::current_path(plan.front_end, error);
  if (error) throw bramble::SetUpError("cannot enter " + plan.front_end.string() + ": " + error.message());
  const char* inherited = std::getenv("PATH");
  const std::string path = programs.string() + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
  const std::string launcher = (programs / "launcher").string();
  std::cout << std::flush;
  char name[] = "launcher";
  char* arguments[] = {name, nullptr};
  ::execv(launcher.c_str(), arguments);
  throw bramble::SetUpError("cannot start the launcher " + launcher + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  bramble::CommandLine line;
  try {
    line = bramble::ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const bramble::UsageError& error) {
    std::cerr << "bramble: " << error.what() << "\nTry 'bramble --help' for more information.\n";
    return kUsage;
  }
  switch (line.action) {
    case bramble::CommandLine::Action::Help:
      std::cout << bramble::HelpText();
      return std::cout.flush() ? 0 : kFailed;
    case bramble::CommandLine::Action::Version:
      std::cout << bramble::VersionText(BRAMBLE_VERSION);
      return std::cout.flush() ? 0 : kFailed;
    case bramble::CommandLine::Action::Run:
      break;
  }
  try {
    return Run(line);
  } catch (const std::exception& error) {
    std::cerr << "bramble: " << error.what() << "\n";
    return kFailed;
  }
}
