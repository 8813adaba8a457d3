// The machine a game is started on, chosen from what is installed, or the
// words that say what is missing.
//
//   GameNeeds needs = NeedsOf(Media::Disk, "210", "US");   // an MSX2 disk, 60 Hz
//   MachineChoice choice = ChooseMachine(installed, needs);
//   if (choice.found()) {
//     args = choice.Arguments();   // {"-machine", "C-BIOS_MSX2", "-ext", "Philips_VY_0010"}
//     args += {"-diska", image};   // -ext goes before -diska
//   } else {
//     show(choice.missing);        // "needs a disk drive: put the system ROMs of ..."
//   }
//
// The first machine that fits, in this order:
//   1. its media: a cartridge on any machine of the game's system, C-BIOS
//      ones first; a disk on a machine with a drive, else on an MSX with a
//      disk interface extension (a real MSX before a C-BIOS one); a tape on
//      a machine with BASIC and a cassette port;
//   2. its generation: the game's own first, then the next ones up (an MSX1
//      game on an MSX2, never the other way); ColecoVision, SG-1000 and
//      Spectravideo games only on their own system;
//   3. its region: a machine of the game's frequency, then one whose
//      frequency is not known, then the other;
//   4. the order of the installed list (by name, the user's folder first).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "machines/installed_machines.h"
#include "machines/machine_config.h"

namespace bramble::machines {

enum class Media { Cartridge, Disk, Tape };

struct GameNeeds {
  Media media = Media::Cartridge;
  Generation generation = Generation::MSX1;
  Frequency frequency = Frequency::Unknown;  // Unknown: any
};

// A game's needs from its three settings characters (the first: "1" MSX1,
// "2" MSX2, "3" MSX2+, "4" turbo R, "C" ColecoVision, "S" Spectravideo,
// anything else an MSX1; the second: "1" international, 50 Hz, "2"
// Japanese, "3" Brazilian and "4" other 60 Hz markets, 60 Hz, anything
// else as the machine comes)
// and its country (see MarketFrequency), which when known decides the
// frequency.
GameNeeds NeedsOf(Media media, std::string_view settings, std::string_view country);

struct MachineChoice {
  std::string machine;    // empty when nothing installed can run the game
  std::string extension;  // a disk interface extension to add, or empty
  std::string missing;    // when no machine: what is missing, in a line
  bool found() const { return !machine.empty(); }
  // {"-machine", M} or {"-machine", M, "-ext", E}; the media's arguments
  // (-cart, -diska, -cassetteplayer) come after these.
  std::vector<std::string> Arguments() const;
};

// SYSTEMROMS is the folder named in the missing line (see SystemRomsFolder).
MachineChoice ChooseMachine(const InstalledMachines& installed, const GameNeeds& needs,
                            std::string_view systemroms = "~/.openMSX/share/systemroms");

// The user's systemroms folder as the player reads it: under $HOME written
// with "~".
std::string SystemRomsFolder(const OpenMsxPaths& paths);

}  // namespace bramble::machines
