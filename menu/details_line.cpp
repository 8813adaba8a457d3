#include "menu/details_line.h"

#include <string>
#include <string_view>

#include "common/code_page.h"
#include "emulator/machines.h"
#include "menu/country_names.h"

namespace bramble {

std::string DetailsLine(const MenuGame& game, std::string_view machine_note, std::string_view remembered) {
  constexpr std::string_view kBetween = " \xFA ";  // a middle dot
  std::string line;
  const auto add = [&](std::string_view part) {
    if (part.empty()) return;
    if (!line.empty()) line += kBetween;
    line += part;
  };
  if (game.unknown) {
    add("not in the database");
  } else if (game.details) {
    add(game.details->company);
    add(game.details->year);
    add(CountryName(game.details->country));
  }
  // The machine chosen from what starts here, or what is missing, says more
  // than the machine the settings name.
  add(machine_note.empty() ? std::string_view(MachineOfSettings(game.settings)) : machine_note);
  if (!game.more_disks.empty()) add(std::to_string(game.more_disks.size() + 1) + " disks");
  add(remembered);
  if (game.rom) {
    // The names are the file system's bytes, UTF-8 as a rule: shown in code
    // page 437 as the file-name titles are, not byte by byte.
    const std::string path = Utf8ToCodePage437(game.rom->path);
    add(game.rom->member.empty() ? path : path + ": " + Utf8ToCodePage437(game.rom->member));
  } else {
    add("no ROM in roms/");
  }
  return line;
}

}  // namespace bramble
