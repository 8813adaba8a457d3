/*
 * Turns disk lists into games of one or more disks. DiskListLines picks the lines that count,
 * ListedName makes each a path inside the list's folder, and MatchDiskLists looks that path up
 * among the images the scan found. The first image found starts the game and the later ones follow
 * in order. A line or list that gives nothing is noted with its reason, and the work goes on with
 * the next. ReadDiskLists supplies the reader, for plain files and zip members alike.
 */
#include "menu/disk_lists.h"

#include <algorithm>
#include <map>
#include <utility>

#include "menu/zip_member.h"
#include "rom_scan/cache_file.h"
#include "rom_scan/media_names.h"
#include "rom_scan/rom_scan.h"

namespace bramble {
namespace {

// Where a list's file is, for the skipped list: "roms/a.zip/disks/x.m3u"
// for a member.
std::string WhereOf(const OwnedRom& rom) {
  return rom.member.empty() ? rom.path : rom.path + "/" + rom.member;
}

// Where an image of the disk list LIST is, by the name a line stands for.
OwnedRom ListedRom(const OwnedRom& list, std::string name) {
  OwnedRom rom;
  // A list in a zip names members of the same archive, so the path stays and the name becomes the
  // member. Only one of the two moves ever happens.
  rom.path = list.member.empty() ? std::move(name) : list.path;
  if (!list.member.empty()) rom.member = std::move(name);
  return rom;
}

}  // namespace

std::vector<std::string> DiskListLines(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may have no LF: for "b.dsk" end is 5, and end + 1 would reach past the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    lines.emplace_back(line);
  }
  return lines;
}

std::optional<std::string> ListedName(std::string_view list, std::string_view line) {
  if (line.empty() || line.front() == '/' || line.back() == '/') return std::nullopt;
  const std::size_t slash = list.find_last_of('/');
  std::string name(slash == std::string_view::npos ? std::string_view() : list.substr(0, slash + 1));
  const std::size_t floor = name.size();  // what the line may not climb above
  while (!line.empty()) {
    const std::size_t end = std::min(line.find('/'), line.size());
    const std::string_view part = line.substr(0, end);
    line.remove_prefix(std::min(end + 1, line.size()));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the floor the name is just the list's own folder, so one more ".." would leave it.
      if (name.size() == floor) return std::nullopt;
      // The name ends in "/" here, so the search starts before that slash. "roms/sub/disks/" has
      // 15 characters; from offset 13 the slash found is at 8, and 9 are kept: "roms/sub/". With
      // no slash left, npos + 1 is 0 and the name becomes empty.
      name.resize(name.find_last_of('/', name.size() - 2) + 1);
      continue;
    }
    name += part;
    if (!line.empty()) name += '/';
  }
  // A line such as "disks/." ends on a folder. The size is compared first, so back() is not asked
  // of an empty name.
  if (name.size() == floor || name.back() == '/') return std::nullopt;  // no file named
  return name;
}

DiskLists MatchDiskLists(const OwnedGames& owned,
                         const std::function<std::optional<std::string>(const OwnedRom&)>& read) {
  DiskLists result;
  if (owned.disk_lists.empty()) return result;
  // The images found, by where they are.
  std::map<std::pair<std::string, std::string_view>, std::pair<bool, std::size_t>> found;
  const RomScan& scan = owned.scan;
  // The number kept is the place in owned.unknown, not the image's own, since that is what first
  // and listed hold. emplace leaves an earlier entry alone, so a place entered here is not
  // replaced by the loop below.
  for (std::size_t i = 0; i < owned.unknown.size(); ++i) {
    const std::uint32_t image = owned.unknown[i];
    found.emplace(std::pair(scan.Path(scan.FileOf(image)), scan.Member(image)), std::pair(false, i));
  }
  for (const auto& [index, image] : owned.owned)
    found.emplace(std::pair(scan.Path(scan.FileOf(image)), scan.Member(image)), std::pair(true, index));
  const auto skip = [&](std::string path, std::string why) {
    result.skipped.push_back({std::move(path), SkipReason::kNone, 0, std::move(why)});
  };
  for (const UnknownRom& list : owned.DiskListRoms()) {
    const std::string where = WhereOf(list.rom);
    const std::optional<std::string> text = read(list.rom);
    if (!text) {
      skip(where, "a disk list that could not be read");
      continue;
    }
    ListedGame game{list, false, 0, {}};
    bool any = false;
    for (const std::string& line : DiskListLines(*text)) {
      const std::optional<std::string> name =
          ListedName(list.rom.member.empty() ? list.rom.path : list.rom.member, line);
      if (!name) {
        skip(where, "a line that leads out of the list's folder, not followed");
        continue;
      }
      OwnedRom rom = ListedRom(list.rom, *name);
      const std::string listed_where = WhereOf(rom);
      if (MediaOfName(*name) != RomMedia::kDisk) {
        skip(listed_where, "not a disk image, though a disk list names it");
        continue;
      }
      const auto at = found.find(std::pair<std::string, std::string_view>(rom.path, rom.member));
      if (at == found.end()) {
        skip(listed_where, "not found, though a disk list names it");
        continue;
      }
      const auto [known, index] = at->second;
      if (!known) result.listed.push_back(index);
      // The game starts with the first image found, which need not be the first line: if that one
      // is missing, the next takes its place.
      if (!any) {
        game.first_known = known;
        game.first = index;
        any = true;
      } else {
        game.more.push_back(known ? *owned.RomOf(index) : owned.Unknown(index).rom);
      }
    }
    if (any) {
      result.games.push_back(std::move(game));
    } else {
      skip(where, "a disk list of no disk image found here");
    }
  }
  // Two lists may share a disk, or one may name it twice. unique drops only equal neighbours, so
  // the sort has to come first.
  std::sort(result.listed.begin(), result.listed.end());
  result.listed.erase(std::unique(result.listed.begin(), result.listed.end()), result.listed.end());
  return result;
}

DiskLists ReadDiskLists(FileSystem& files, const OwnedGames& owned) {
  return MatchDiskLists(owned, [&files](const OwnedRom& list) -> std::optional<std::string> {
    // An exception becomes "nothing", which MatchDiskLists notes as a list that could not be read;
    // let through, it would end the reading of the other lists too.
    try {
      if (list.member.empty()) return ReadWholeFile(files, list.path, kLongestDiskList);
      return ReadZipMember(list.path, list.index, list.member, kLongestDiskList);
    } catch (const std::exception&) {
      return std::nullopt;  // out of memory, or the file gone meanwhile
    }
  });
}

}  // namespace bramble
