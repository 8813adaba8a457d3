#include "menu/disk_sets.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "rom_scan/media_names.h"
#include "rom_scan/rom_scan.h"

namespace bramble {
namespace {

// The folder part of a path: what comes before its last "/".
std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace

std::vector<MenuGame> UnknownGames(const std::vector<UnknownRom>& roms) {
  struct Disk {
    int number;
    std::size_t index;  // into roms
  };
  // The sets by where they are and their name; each game's first ROM.
  std::map<std::string, std::vector<Disk>> sets;
  std::vector<std::pair<std::size_t, std::string>> firsts;  // ROM index, its set ("" for none)
  for (std::size_t i = 0; i < roms.size(); ++i) {
    const OwnedRom& rom = roms[i].rom;
    const std::string_view name = rom.member.empty() ? rom.path : rom.member;
    const std::optional<DiskSetPart> part = DiskSetOf(BaseName(name));
    if (!part) {
      firsts.emplace_back(i, std::string());
      continue;
    }
    std::string where = rom.member.empty() ? std::string(FolderOf(rom.path))
                                           : rom.path + '\0' + std::string(FolderOf(rom.member));
    where += '\0';
    where += part->set_name;
    std::vector<Disk>& set = sets[where];
    if (set.empty()) firsts.emplace_back(i, where);
    set.push_back({part->number, i});
  }
  std::vector<MenuGame> games;
  games.reserve(firsts.size());
  for (const auto& [index, where] : firsts) {
    if (where.empty()) {
      games.push_back(UnknownGame(roms[index]));
      continue;
    }
    std::vector<Disk>& set = sets[where];
    std::stable_sort(set.begin(), set.end(),
                     [](const Disk& a, const Disk& b) { return a.number < b.number; });
    MenuGame game = UnknownGame(roms[set.front().index]);
    if (set.size() > 1) {
      // Titled by the set's name, as a file of that name would be.
      UnknownRom named = roms[set.front().index];
      std::string& file = named.rom.member.empty() ? named.rom.path : named.rom.member;
      file = std::string(FolderOf(file)) + DiskSetOf(BaseName(file))->set_name;
      game.title = UnknownGame(named).title;
      for (std::size_t d = 1; d < set.size(); ++d) game.more_disks.push_back(roms[set[d].index].rom);
    }
    games.push_back(std::move(game));
  }
  return games;
}

}  // namespace bramble
