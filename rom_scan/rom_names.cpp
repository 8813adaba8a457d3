/*
 * Judges files by their names alone, without opening them. The suffix tests share one case-folding
 * helper, and the path check decides whether a path stays inside the ROM folder. No state is kept
 * between calls.
 */
#include <algorithm>
#include <string_view>

#include "rom_scan/media_names.h"
#include "rom_scan/rom_scan.h"

namespace bramble {
namespace {

// Only `name` is folded, and only A to Z, so `suffix` must be given in lower case.
bool EndsWithFolded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

std::uint64_t SmallestOf(std::string_view name) {
  return IsDiskListName(name) ? kSmallestDiskList : kSmallestRom;
}

bool IsRomName(std::string_view name) {
  return std::any_of(kRomExtensions.begin(), kRomExtensions.end(),
                     [name](std::string_view suffix) { return EndsWithFolded(name, suffix); });
}

bool IsZipName(std::string_view name) { return EndsWithFolded(name, ".zip"); }

bool IsColecoName(std::string_view name) { return EndsWithFolded(name, ".col"); }

// The result is a view into `path`, valid only as long as its characters; a path ending in "/"
// gives an empty name.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsRomFolderPath(std::string_view path) {
  const std::string_view folder = kRomFolder;
  if (path.size() <= folder.size() + 1 || path.substr(0, folder.size()) != folder ||
      path[folder.size()] != '/' || path.front() == '-') {
    return false;
  }
  for (std::size_t start = 0; start <= path.size();) {
    // Without the min, a last part would end at npos, and `end + 1` would wrap to 0 and restart
    // the loop.
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace bramble
