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

std::vector<UnknownGameRoms> GroupUnknownRoms(const std::vector<UnknownRom>& roms,
                                              std::span<const std::size_t> leave_out) {
  struct Disk {
    int number;
    std::size_t index;  // into roms
  };
  // The sets by where they are and their name; each game's first ROM.
  std::map<std::string, std::vector<Disk>> sets;
  std::vector<std::pair<std::size_t, std::string>> firsts;  // ROM index, its set ("" for none)
  for (std::size_t i = 0; i < roms.size(); ++i) {
    if (std::binary_search(leave_out.begin(), leave_out.end(), i)) continue;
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
  std::vector<UnknownGameRoms> games;
  games.reserve(firsts.size());
  for (const auto& [index, where] : firsts) {
    if (where.empty()) {
      games.push_back({index, {}});
      continue;
    }
    std::vector<Disk>& set = sets[where];
    std::stable_sort(set.begin(), set.end(),
                     [](const Disk& a, const Disk& b) { return a.number < b.number; });
    UnknownGameRoms game{set.front().index, {}};
    for (std::size_t d = 1; d < set.size(); ++d) game.more.push_back(set[d].index);
    games.push_back(std::move(game));
  }
  return games;
}

UnknownRom NamedAsItsSet(const UnknownRom& first) {
  UnknownRom named = first;
  std::string& file = named.rom.member.empty() ? named.rom.path : named.rom.member;
  if (const std::optional<DiskSetPart> part = DiskSetOf(BaseName(file))) {
    file = std::string(FolderOf(file)) + part->set_name;
  }
  return named;
}

MenuGame UnknownGameOf(const std::vector<UnknownRom>& roms, std::size_t first,
                       std::span<const std::size_t> more) {
  MenuGame game = UnknownGame(roms[first]);
  if (!more.empty()) {
    // Titled by the set's name, as a file of that name would be.
    game.title = UnknownGame(NamedAsItsSet(roms[first])).title;
    for (const std::size_t disk : more) game.more_disks.push_back(roms[disk].rom);
  }
  return game;
}

std::vector<MenuGame> UnknownGames(const std::vector<UnknownRom>& roms) {
  std::vector<MenuGame> games;
  for (const UnknownGameRoms& group : GroupUnknownRoms(roms)) {
    games.push_back(UnknownGameOf(roms, group.first, group.more));
  }
  return games;
}

}  // namespace bramble
