// installed_machines: what openMSX can start here, as the front-end sees it.
//
//   installed_machines [--cache FILE] [--parallel N]
//       one line per configuration:
//       KIND NAME starts|missing [FILE [SHA1]]|fails : FACTS
//   installed_machines [--cache FILE] --choose cartridge|disk|tape SETTINGS [COUNTRY]
//       the arguments openMSX gets for such a game (-machine M [-ext E]), or
//       the line that says what is missing, with status 1.
//   installed_machines --write-cache FILE [--parallel N]
//       asks openMSX afresh and writes the cache FILE (a new file renamed
//       into place), printing nothing: the menu's renewal. SIGTERM, SIGINT
//       or SIGHUP ends the openMSX under way and the program, with status 1
//       and FILE as it was.
//
// openMSX is found as the front-end finds it (PATH, $HOME/.openMSX/share,
// $OPENMSX_SYSTEM_DATA, $OPENMSX_USER_DATA). With --cache, the list is the
// cache's when it is still true, and renewed into it otherwise.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "machines/installed_machines.h"
#include "machines/machine_choice.h"

namespace {

using namespace bramble::machines;

std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void RequestStop(int) { stop_requested.store(true); }

int WriteCache(const std::string& file, unsigned parallel) {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  const InstalledMachines found = Discover(FindOpenMsx(), parallel, &stop_requested);
  if (stop_requested.load()) return 1;  // half found: not kept
  SaveInstalledMachines(found, file);
  return 0;
}

std::string Facts(const MachineConfig& c) {
  std::string text(GenerationName(c.facts.generation));
  if (c.facts.cbios) text += " C-BIOS";
  if (Hertz(c.facts.frequency) != 0) text += " " + std::to_string(Hertz(c.facts.frequency)) + "Hz";
  if (c.disk_interface()) {
    text += " disk-interface";
  } else if (c.facts.disk_drive) {
    text += " disk-drive";
  }
  if (c.facts.cassette_port) text += " cassette";
  if (c.facts.basic) text += " BASIC";
  return text;
}

int Usage() {
  std::fprintf(stderr,
               "usage: installed_machines [--cache FILE] [--parallel N] "
               "[--choose cartridge|disk|tape SETTINGS [COUNTRY]]\n"
               "       installed_machines --write-cache FILE [--parallel N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string cache, write_cache;
  unsigned parallel = 8;
  std::vector<std::string> choose;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--cache" && i + 1 < args.size()) {
      cache = args[++i];
    } else if (args[i] == "--write-cache" && i + 1 < args.size()) {
      write_cache = args[++i];
    } else if (args[i] == "--parallel" && i + 1 < args.size()) {
      parallel = static_cast<unsigned>(std::max(1, std::atoi(args[++i].c_str())));
    } else if (args[i] == "--choose" && i + 2 < args.size()) {
      choose.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else {
      return Usage();
    }
  }
  if (!write_cache.empty() && (!cache.empty() || !choose.empty())) return Usage();
  try {
    if (!write_cache.empty()) return WriteCache(write_cache, parallel);
    const OpenMsxPaths paths = FindOpenMsx();
    const InstalledMachines installed =
        cache.empty() ? Discover(paths, parallel) : RenewInstalledMachines(paths, cache, parallel);
    if (!choose.empty()) {
      const std::string& media_name = choose[0];
      if (choose.size() > 3 || (media_name != "cartridge" && media_name != "disk" && media_name != "tape")) {
        return Usage();
      }
      const Media media = media_name == "disk"   ? Media::Disk
                          : media_name == "tape" ? Media::Tape
                                                 : Media::Cartridge;
      const GameNeeds needs = NeedsOf(media, choose[1], choose.size() > 2 ? choose[2] : "");
      const MachineChoice choice = ChooseMachine(installed, needs, SystemRomsFolder(paths));
      if (!choice.found()) {
        std::printf("%s\n", choice.missing.c_str());
        return 1;
      }
      std::string line;
      for (const std::string& word : choice.Arguments()) line += (line.empty() ? "" : " ") + word;
      std::printf("%s\n", line.c_str());
      return 0;
    }
    for (const MachineConfig& c : installed.configs) {
      std::string state = c.starts                 ? "starts"
                          : c.missing_file.empty() ? "fails"
                                                   : "missing " + c.missing_file;
      if (!c.starts && !c.missing_sha1.empty()) state += " " + c.missing_sha1;
      if (!c.starts && c.missing_file.empty()) state += " (" + c.problem + ")";
      std::printf("%s %s %s : %s\n", c.kind == ConfigKind::Machine ? "machine" : "extension", c.name.c_str(),
                  state.c_str(), Facts(c).c_str());
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "installed_machines: %s\n", failure.what());
    return 1;
  }
  return 0;
}
