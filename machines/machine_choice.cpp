/*
 * Turns a game's settings and country into needs, ranks the installed machines against them and
 * picks the one to start on, or builds a line saying what to install. The ranking scores a machine
 * on media, generation and region, compared in that order, and keeps the smallest. ChooseMachine
 * first ranks the configurations that start; only when none fits does it rank those with a known
 * missing file, to name that file in the message.
 */
#include "machines/machine_choice.h"

#include <cstdlib>
#include <optional>
#include <tuple>

#include "machines/region.h"

namespace bramble::machines {
namespace {

// How well a machine (with EXTENSION or none) fits, smaller is better, or
// nothing when it cannot run the game at all. Starting is not asked here.
using Fit = std::tuple<int, int, int>;

std::optional<Fit> FitOf(const MachineConfig& machine, bool with_extension, const GameNeeds& needs) {
  const ConfigFacts& facts = machine.facts;
  int distance = 0;
  // The MSX values of Generation are declared in ascending order, so < refuses an older machine
  // and the subtraction counts the steps up: an MSX1 game gets 0 on an MSX1 and 3 on a turbo R.
  // Reordering the enum would break both.
  if (IsMsx(needs.generation)) {
    if (!IsMsx(facts.generation) || facts.generation < needs.generation) return std::nullopt;
    distance = static_cast<int>(facts.generation) - static_cast<int>(needs.generation);
  } else if (facts.generation != needs.generation) {
    return std::nullopt;
  }
  int media = 0;
  switch (needs.media) {
    case Media::Cartridge:
      if (with_extension) return std::nullopt;
      media = facts.cbios ? 0 : 1;
      break;
    case Media::Disk:
      // A machine's own drive leaves media at 0, ahead of both extension scores. Refusing the
      // extension where there is a drive means that at most one of the two variants fits a given
      // machine.
      if (with_extension) {
        if (facts.disk_drive || !IsMsx(facts.generation)) return std::nullopt;
        media = facts.cbios ? 2 : 1;
      } else if (!facts.disk_drive) {
        return std::nullopt;
      }
      break;
    case Media::Tape:
      if (with_extension || !facts.basic || !facts.cassette_port) return std::nullopt;
      break;
  }
  // When the game's frequency is unknown the score is 0 for whatever machine, so list order
  // settles what is left. For a 60 Hz game, a 60 Hz machine scores 0, an unknown one 1 and a 50 Hz
  // one 2.
  const int region = needs.frequency == Frequency::Unknown || facts.frequency == needs.frequency ? 0
                     : facts.frequency == Frequency::Unknown                                     ? 1
                                                                                                 : 2;
  return Fit{media, distance, region};
}

// The pointer refers to an element of the installed list, so it holds only while that list is
// unchanged. When it is null nothing fitted, and the other fields mean nothing.
struct Best {
  const MachineConfig* machine = nullptr;
  bool with_extension = false;
  Fit fit{};
};

// The best machine among those for which STARTS is true.
template <typename Starts>
Best BestOf(const InstalledMachines& installed, const GameNeeds& needs, bool extension_usable,
            Starts starts) {
  Best best;
  for (const MachineConfig& machine : installed.configs) {
    if (machine.kind != ConfigKind::Machine || !starts(machine)) continue;
    for (const bool with_extension : {false, true}) {
      if (with_extension && !extension_usable) continue;
      const std::optional<Fit> fit = FitOf(machine, with_extension, needs);
      // The strict < keeps the earlier machine on a tie. For an MSX1 disk at 60 Hz, C-BIOS_MSX1_BR
      // and C-BIOS_MSX1_JP both score {2, 0, 0} with an extension, and the first listed wins.
      if (fit && (best.machine == nullptr || *fit < best.fit)) best = {&machine, with_extension, *fit};
    }
  }
  return best;
}

// The sentences end in "in " because ChooseMachine appends the folder directly after them.
std::string Wanted(const GameNeeds& needs) {
  switch (needs.media) {
    case Media::Disk:
      return "needs a disk drive: put the system ROMs of a machine with one in ";
    case Media::Tape:
      return "needs MSX BASIC and a cassette port: put the system ROMs of a machine with them in ";
    case Media::Cartridge:
      break;
  }
  const std::string system(GenerationName(needs.generation));
  if (IsMsx(needs.generation)) {
    return "needs an " + system + " machine: put the system ROMs of one in ";
  }
  return "needs a " + system + ": put its system ROMs in ";
}

std::string NamedFile(const MachineConfig& config) {
  std::string text = ", e.g. " + config.missing_file;
  if (!config.missing_sha1.empty()) text += " (sha1: " + config.missing_sha1 + ")";
  return text + " for " + config.name;
}

}  // namespace

GameNeeds NeedsOf(Media media, std::string_view settings, std::string_view country) {
  GameNeeds needs;
  needs.media = media;
  const char system = settings.empty() ? '1' : settings[0];
  switch (system) {
    case '2':
      needs.generation = Generation::MSX2;
      break;
    case '3':
      needs.generation = Generation::MSX2Plus;
      break;
    case '4':
      needs.generation = Generation::TurboR;
      break;
    case 'C':
    case 'c':
      needs.generation = Generation::ColecoVision;
      break;
    case 'S':
    case 's':
      needs.generation = Generation::SVI;
      break;
    default:
      needs.generation = Generation::MSX1;
      break;
  }
  needs.frequency = MarketFrequency(country);
  // The settings are asked only when the country gives no frequency: "110" with "US" stays 60 Hz,
  // while "110" with an unknown country falls back to 50 Hz.
  if (needs.frequency == Frequency::Unknown && settings.size() >= 2) {
    needs.frequency = settings[1] == '1'                         ? Frequency::Hz50
                      : settings[1] >= '2' && settings[1] <= '4' ? Frequency::Hz60
                                                                 : Frequency::Unknown;
  }
  return needs;
}

std::vector<std::string> MachineChoice::Arguments() const {
  std::vector<std::string> arguments{"-machine", machine};
  if (!extension.empty()) {
    arguments.push_back("-ext");
    arguments.push_back(extension);
  }
  return arguments;
}

MachineChoice ChooseMachine(const InstalledMachines& installed, const GameNeeds& needs,
                            std::string_view systemroms) {
  const MachineConfig* interface = nullptr;
  const MachineConfig* missing_interface = nullptr;
  for (const MachineConfig& config : installed.configs) {
    if (!config.disk_interface()) continue;
    if (config.starts && interface == nullptr) interface = &config;
    if (!config.starts && !config.missing_file.empty() && missing_interface == nullptr) {
      missing_interface = &config;
    }
  }
  const bool disk = needs.media == Media::Disk;
  MachineChoice choice;
  const Best best =
      BestOf(installed, needs, disk && interface != nullptr, [](const MachineConfig& m) { return m.starts; });
  if (best.machine != nullptr) {
    choice.machine = best.machine->name;
    // The interface is not null here, since BestOf tries the extension only when one that starts
    // was found.
    if (best.with_extension) choice.extension = interface->name;
    return choice;
  }
  choice.missing = Wanted(needs) + std::string(systemroms);
  // The file openMSX names for the machine that would fit best, or for a
  // disk interface when a machine to plug it in starts.
  const Best wanted = BestOf(installed, needs, false,
                             [](const MachineConfig& m) { return !m.starts && !m.missing_file.empty(); });
  if (wanted.machine != nullptr) {
    choice.missing += NamedFile(*wanted.machine);
  } else if (disk && missing_interface != nullptr) {
    GameNeeds any = needs;
    // As a cartridge, the game is refused by generation alone, so this asks whether a machine of a
    // suitable system starts at all.
    any.media = Media::Cartridge;
    if (BestOf(installed, any, false, [](const MachineConfig& m) { return m.starts; }).machine != nullptr) {
      choice.missing += NamedFile(*missing_interface);
    }
  }
  return choice;
}

std::string SystemRomsFolder(const OpenMsxPaths& paths) {
  const std::filesystem::path folder = paths.user_share / "systemroms";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    // The comparison is on the path text, without touching the disk. A folder outside the home
    // gives a result starting with "..", and is then written in full.
    const std::filesystem::path relative = folder.lexically_relative(home);
    if (!relative.empty() && *relative.begin() != "..") return "~/" + relative.string();
  }
  return folder.string();
}

}  // namespace bramble::machines
