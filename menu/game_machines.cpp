/*
 * Chooses the machine a game would run on and words that choice for the player. FinderMachines
 * supplies what openMSX can start, ChoiceFor matches it with the game's medium, settings and
 * country, and MachineNote shortens the result to a line.
 */
#include "menu/game_machines.h"

#include <exception>
#include <utility>

#include "rom_scan/media_names.h"

namespace bramble {

// `system_roms_` is declared before `finder_` and so is set first, while `paths` still holds its
// value; the other order would read it after the move.
FinderMachines::FinderMachines(machines::OpenMsxPaths paths, std::filesystem::path cache)
    : system_roms_(machines::SystemRomsFolder(paths)), finder_(std::move(paths), std::move(cache)) {}

void FinderMachines::Start() {
  try {
    finder_.Start();
  } catch (const std::exception&) {
    // No thread for the renewal: the cache's answer stands.
  }
}

machines::InstalledMachines FinderMachines::Known(bool wait) {
  if (wait) finder_.Wait();
  return finder_.Known();
}

machines::Media MediaOfGame(const MenuGame& game) {
  // A game with no ROM counts as a cartridge.
  if (!game.rom) return machines::Media::Cartridge;
  switch (MediaOfName(game.rom->member.empty() ? game.rom->path : game.rom->member)) {
    case RomMedia::kDisk:
      return machines::Media::Disk;
    case RomMedia::kTape:
      return machines::Media::Tape;
    case RomMedia::kCartridge:
      break;
  }
  return machines::Media::Cartridge;
}

machines::MachineChoice ChoiceFor(const machines::InstalledMachines& installed, const MenuGame& game,
                                  std::string_view system_roms) {
  if (installed.configs.empty()) return {};
  const std::string country = game.details ? game.details->country : std::string();
  const machines::Media media = MediaOfGame(game);
  machines::MachineChoice choice =
      machines::ChooseMachine(installed, machines::NeedsOf(media, game.settings, country), system_roms);
  if (media == machines::Media::Cartridge && choice.found()) return {};
  return choice;
}

std::string MachineNote(const machines::MachineChoice& choice) {
  if (choice.found()) {
    return "on " + choice.machine + (choice.extension.empty() ? std::string() : " with " + choice.extension);
  }
  // Without a ":" the find gives npos, and substr keeps the whole text.
  return choice.missing.substr(0, choice.missing.find(':'));
}

}  // namespace bramble
