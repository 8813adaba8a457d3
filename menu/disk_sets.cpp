/*
 * Turns unknown ROMs into menu games in two steps. GroupUnknownRoms sees only indexes and names
 * and decides which ROMs go together; UnknownGameOf then fetches the ROMs of one group and builds
 * its game. UnknownGames runs both over a vector. The grouping settles which disk comes first, and
 * the building step relies on that order.
 */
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

std::vector<UnknownGameRoms> GroupUnknownRoms(std::size_t count,
                                              const std::function<UnknownRomNames(std::size_t)>& names_of,
                                              std::span<const std::size_t> leave_out) {
  struct Disk {
    int number;
    std::size_t index;  // of the unknown ROMs
  };
  // The sets by where they are and their name; each game's first ROM.
  std::map<std::string, std::vector<Disk>> sets;
  std::vector<std::pair<std::size_t, std::string>> firsts;  // ROM index, its set ("" for none)
  firsts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The search needs `leave_out` in ascending order. A ROM left out does not count towards a set
    // either.
    if (std::binary_search(leave_out.begin(), leave_out.end(), i)) continue;
    const UnknownRomNames names = names_of(i);
    const std::string_view name = names.member.empty() ? names.file : names.member;
    const std::optional<DiskSetPart> part = DiskSetOf(BaseName(name));
    if (!part) {
      firsts.emplace_back(i, std::string());
      continue;
    }
    // The key that the disks of one set share. The member "q/Quest (Disk 1 of 2).dsk" of
    // roms/q.zip gives "roms/q.zip", a null, "q/", a null and the set's name. The nulls keep the
    // parts from running together, and the "/" keeps the key from being empty, which in `firsts`
    // marks a ROM of no set.
    std::string where(names.folder);
    where += '/';
    if (!names.member.empty()) {
      where += names.file;
      where += '\0';
      where += FolderOf(names.member);
    }
    where += '\0';
    where += part->set_name;
    std::vector<Disk>& set = sets[where];
    // The game takes its place in the list from the first of its disks met, whatever that disk's
    // number.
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
    // With disks 2, 1 and 3 at indexes 0, 1 and 2, the game starts with ROM 1 and `more` is {0,
    // 2}. Disks of equal number stay in the order of their indexes.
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
  // A reference into the copy, so `first` keeps its name. A name that is no part of a set comes
  // back unchanged.
  std::string& file = named.rom.member.empty() ? named.rom.path : named.rom.member;
  if (const std::optional<DiskSetPart> part = DiskSetOf(BaseName(file))) {
    file = std::string(FolderOf(file)) + part->set_name;
  }
  return named;
}

std::string UnknownTitle(std::string_view name, bool of_set) {
  if (of_set) {
    if (const std::optional<DiskSetPart> part = DiskSetOf(BaseName(name)))
      return UnknownRomTitle(part->set_name);
  }
  return UnknownRomTitle(name);
}

MenuGame UnknownGameOf(const std::function<UnknownRom(std::size_t)>& rom_at, std::size_t first,
                       std::span<const std::size_t> more) {
  const UnknownRom rom = rom_at(first);
  MenuGame game = UnknownGame(rom);
  // A lone disk has nothing in `more` and keeps the title of its own file, disk number included.
  if (!more.empty()) {
    // Titled by the set's name, as a file of that name would be.
    game.title = UnknownGame(NamedAsItsSet(rom)).title;
    for (const std::size_t disk : more) game.more_disks.push_back(rom_at(disk).rom);
  }
  return game;
}

std::vector<MenuGame> UnknownGames(const std::vector<UnknownRom>& roms) {
  // The views point into `roms`, which must stay unchanged while the grouping reads them.
  const auto names_of = [&roms](std::size_t i) {
    const std::string_view path = roms[i].rom.path;
    const std::size_t slash = path.find_last_of('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return UnknownRomNames{folder, file, roms[i].rom.member};
  };
  const auto rom_at = [&roms](std::size_t i) { return roms[i]; };
  std::vector<MenuGame> games;
  for (const UnknownGameRoms& group : GroupUnknownRoms(roms.size(), names_of)) {
    games.push_back(UnknownGameOf(rom_at, group.first, group.more));
  }
  return games;
}

}  // namespace bramble
