// The machine each game is started on, from what openMSX can start here:
// the details line names it, or says what is missing, and Enter starts the
// game only where a machine can run it.
//
//   FinderMachines machines(FindOpenMsx(), kMachinesCachePath);   // reads the cache,
//   machines.Start();                                     // renews it in the background
//   MachineChoice choice = ChoiceFor(machines.Known(false), game, machines.SystemRoms());
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "machines/installed_machines.h"
#include "machines/machine_choice.h"
#include "menu/menu_game.h"

namespace bramble {

// What openMSX can start, as the menu asks for it.
class MachineSource {
 public:
  virtual ~MachineSource() = default;
  // What is known now; with `wait`, once the renewal under way has ended.
  virtual machines::InstalledMachines Known(bool wait) = 0;
  // The folder a missing system ROM goes to, as the player reads it.
  virtual std::string SystemRoms() const = 0;
  // CALL is made (on another thread) when the renewal under way ends, or at
  // once when it has ended; empty for none.
  virtual void WhenRenewed(std::function<void()> /*call*/) {}
};

// The real one: openMSX asked in the background by the installed_machines
// program beside the running one (child_discovery.h), the answers kept in a
// cache.
class FinderMachines : public MachineSource {
 public:
  FinderMachines(machines::OpenMsxPaths paths, std::filesystem::path cache);
  // With PROGRAM in the place of installed_machines.
  FinderMachines(machines::OpenMsxPaths paths, std::filesystem::path cache, std::filesystem::path program);
  // A renewal that cannot be started (memory short) leaves what the cache
  // said.
  void Start();
  machines::InstalledMachines Known(bool wait) override;
  std::string SystemRoms() const override { return system_roms_; }
  void WhenRenewed(std::function<void()> call) override { finder_.WhenFinished(std::move(call)); }

 private:
  std::string system_roms_;
  machines::MachineFinder finder_;
};

// The game's medium, from its ROM's file name (the member's for a zip).
machines::Media MediaOfGame(const MenuGame& game);

// The machine for the game, from its medium, its settings and its country.
// Nothing chosen and nothing missing (found() false, `missing` empty) when
// nothing is known of openMSX yet, or it is not installed, and for a
// cartridge that a machine here can run: msx.bat then takes the machine the
// settings name in its table (which tells a Japanese C-BIOS from a Brazilian
// one), and says what fails.
machines::MachineChoice ChoiceFor(const machines::InstalledMachines& installed, const MenuGame& game,
                                  std::string_view system_roms);

// The choice as the details line gives it: "on MACHINE" or "on MACHINE with
// EXTENSION", or what is missing, up to the first ":" ("needs a disk
// drive"); empty when nothing is known.
std::string MachineNote(const machines::MachineChoice& choice);

}  // namespace bramble
