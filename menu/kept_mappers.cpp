/*
 * Turns the file of kept mappers into a map and back, and steps through the known mappers for the
 * user's key. Parsing drops bad lines one by one, so a damaged line costs only itself. A change
 * goes through UpdateKeptMappers, which reads, alters and writes under one lock; WriteKeptMappers
 * by itself takes no lock.
 */
#include "menu/kept_mappers.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "machines/mapper_trial.h"
#include "rom_scan/cache_file.h"
#include "rom_scan/sha1.h"

namespace bramble {
namespace {

constexpr std::size_t kLargestFile = 4 << 20;

}  // namespace

KeptMappers ParseKeptMappers(std::string_view text) {
  KeptMappers mappers;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without LF is still parsed. The npos case needs its own branch: end + 1 would
    // wrap to 0 and the loop would never finish.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view sha1 = line.substr(0, first);
    const std::string_view mapper = line.substr(first + 1, second - first - 1);
    // Takes the rest of the line, so a further tab or a CR before the LF makes the line a bad one.
    const std::string_view how = line.substr(second + 1);
    if (!IsSha1Hex(sha1) || (how != "tried" && how != "chosen")) continue;
    KeptMapper kept;
    kept.chosen = how == "chosen";
    if (mapper == "?" && !kept.chosen) {
      kept.none_starts = true;
    } else if (mapper != "-") {
      if (!machines::IsMapperName(mapper)) continue;
      kept.mapper = mapper;
    }
    // A later line for the same SHA1 replaces the earlier one.
    mappers[std::string(sha1)] = kept;
  }
  return mappers;
}

std::string KeptMappersText(const KeptMappers& mappers) {
  std::string text;
  for (const auto& [sha1, kept] : mappers) {
    const std::string mapper = kept.none_starts ? "?" : kept.mapper.empty() ? "-" : kept.mapper;
    text += sha1 + "\t" + mapper + "\t" + (kept.chosen ? "chosen" : "tried") + "\n";
  }
  return text;
}

KeptMappers ReadKeptMappers(FileSystem& files) {
  const std::optional<std::string> bytes = ReadWholeFile(files, kKeptMappersPath, kLargestFile);
  return bytes ? ParseKeptMappers(*bytes) : KeptMappers();
}

void WriteKeptMappers(FileSystem& files, const KeptMappers& mappers) {
  WriteWholeFile(files, kKeptMappersPath, KeptMappersText(mappers));
}

KeptMappers UpdateKeptMappers(FileSystem& files, const std::function<void(KeptMappers&)>& change) {
  static std::mutex one_at_a_time;
  // Held while CHANGE runs, so CHANGE must not call UpdateKeptMappers itself. If CHANGE throws,
  // nothing is written.
  const std::lock_guard<std::mutex> lock(one_at_a_time);
  KeptMappers mappers = ReadKeptMappers(files);
  change(mappers);
  WriteKeptMappers(files, mappers);
  return mappers;
}

std::string NextMapper(std::string_view current) {
  const std::vector<std::string>& known = machines::KnownMappers();
  if (current.empty()) return known.front();
  const auto at = std::find(known.begin(), known.end(), current);
  // The last known mapper and a name not in the list both lead back to openMSX's own choice.
  if (at == known.end() || at + 1 == known.end()) return {};
  return *(at + 1);
}

}  // namespace bramble
