#include "rom_scan/owned_games.h"

#include "rom_scan/media_names.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "common/code_page.h"
#include "rom_scan/cache_file.h"
#include "update/records/records.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

constexpr std::string_view kLoadedName = "LOADLIST";
constexpr std::uint32_t kLoadedVersion = 3;

// What a loaded list was made from: the keys in their order, and the scan
// (as roms.bin holds it, known by its seal).
std::string Fingerprint(const KeyList& keys, std::string_view scan_seal) {
  Sha1 sha1;
  for (std::size_t i = 0; i < keys.size(); ++i) sha1.Add(keys.at(i));
  return DigestText(sha1.Finish()) + std::string(scan_seal);
}

std::string NormalKey(std::string_view key) {
  std::string normal = TrimTrailingBlanks(key);
  for (char& c : normal) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return normal;
}

// The disk lists of the scan, each on its own (no game of the database is
// one, and two lists of one text in two folders are two lists).
std::vector<UnknownRom> DiskListsOf(const RomScan& scan) {
  std::vector<UnknownRom> lists;
  for (const RomFile& file : scan) {
    for (const RomImage& image : file.images) {
      if (IsDiskListName(BaseName(image.member.empty() ? file.path : image.member)))
        lists.push_back({{file.path, image.member, image.index}, Sha1Hex(image.sha1)});
    }
  }
  return lists;
}

OwnedGames Match(const KeyList& keys, const RomScan& scan) {
  struct Found {
    OwnedRom rom;
    bool matched = false;
  };
  std::unordered_map<std::string, std::size_t> by_sha1;  // index into found
  std::vector<std::pair<std::string, Found>> found;      // in path order
  for (const bool archives : {false, true}) {
    for (const RomFile& file : scan) {
      for (const RomImage& image : file.images) {
        if (image.member.empty() == archives) continue;
        if (IsDiskListName(BaseName(archives ? image.member : file.path))) continue;  // DiskListsOf's
        std::string sha1 = Sha1Hex(image.sha1);
        if (by_sha1.emplace(sha1, found.size()).second) {
          found.push_back({std::move(sha1), Found{{file.path, image.member, image.index}}});
        }
      }
    }
  }
  OwnedGames games;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view key = keys.at(i);
    // A SHA1 in hex is 40 characters and the blanks after them: no other key
    // needs looking at, nor a copy made of it.
    if (key.find_first_not_of(' ', 40) != std::string_view::npos) continue;
    const auto at = by_sha1.find(NormalKey(key));
    if (at == by_sha1.end()) continue;
    Found& rom = found[at->second].second;
    rom.matched = true;
    games.owned.emplace_back(i, rom.rom);
  }
  for (auto& [sha1, rom] : found) {
    if (!rom.matched) games.unknown.push_back({std::move(rom.rom), std::move(sha1)});
  }
  return games;
}

std::string EncodeLoadedList(const std::string& fingerprint, std::size_t keys, const OwnedGames& games) {
  CacheWriter writer;
  writer.Raw(fingerprint);
  writer.U32(static_cast<std::uint32_t>(keys));
  writer.U32(static_cast<std::uint32_t>(games.owned.size()));
  for (const auto& [index, rom] : games.owned) {
    writer.U32(static_cast<std::uint32_t>(index));
    writer.Text(rom.path);
    writer.Text(rom.member);
    writer.U32(rom.index);
  }
  writer.U32(static_cast<std::uint32_t>(games.unknown.size()));
  for (const UnknownRom& unknown : games.unknown) {
    writer.Text(unknown.rom.path);
    writer.Text(unknown.rom.member);
    writer.U32(unknown.rom.index);
    writer.Text(unknown.sha1);
  }
  return SealCache(kLoadedName, kLoadedVersion, writer.bytes());
}

std::optional<OwnedGames> DecodeLoadedList(std::string_view bytes, const std::string& fingerprint,
                                           std::size_t keys) {
  const std::optional<std::string_view> contents = UnsealCache(bytes, kLoadedName, kLoadedVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  if (reader.Raw(fingerprint.size()) != fingerprint || reader.U32() != keys) return std::nullopt;
  OwnedGames games;
  const std::uint32_t count = reader.U32();
  // No count reserves more than the file holds: a game takes at least 12
  // bytes, a ROM the database lacks 52.
  games.owned.reserve(std::min<std::size_t>(count, reader.left() / 12));
  for (std::uint32_t n = 0; n < count && reader.ok(); ++n) {
    const std::uint32_t index = reader.U32();
    OwnedRom rom;
    rom.path = reader.Text();
    rom.member = reader.Text();
    rom.index = reader.U32();
    // In the order of the keys, each once.
    const bool in_order = games.owned.empty() || games.owned.back().first < index;
    if (index >= keys || !in_order || !IsRomFolderPath(rom.path)) return std::nullopt;
    games.owned.emplace_back(index, std::move(rom));
  }
  const std::uint32_t unknown = reader.U32();
  games.unknown.reserve(std::min<std::size_t>(unknown, reader.left() / 52));
  for (std::uint32_t n = 0; n < unknown && reader.ok(); ++n) {
    UnknownRom rom;
    rom.rom.path = reader.Text();
    rom.rom.member = reader.Text();
    rom.rom.index = reader.U32();
    rom.sha1 = reader.Text();
    if (!IsRomFolderPath(rom.rom.path) || !IsSha1Hex(rom.sha1)) return std::nullopt;
    games.unknown.push_back(std::move(rom));
  }
  if (!reader.done()) return std::nullopt;
  return games;
}

}  // namespace

const OwnedRom* OwnedGames::RomOf(std::size_t index) const {
  const auto at = std::lower_bound(owned.begin(), owned.end(), index,
                                   [](const auto& game, std::size_t i) { return game.first < i; });
  return at != owned.end() && at->first == index ? &at->second : nullptr;
}

OwnedGames FindOwnedGames(FileSystem& files, const std::vector<std::string>& keys, OwnedGamesReport* report,
                          ScanWatcher* watcher) {
  class Strings : public KeyList {
   public:
    explicit Strings(const std::vector<std::string>& keys) : keys_(keys) {}
    std::size_t size() const override { return keys_.size(); }
    std::string_view at(std::size_t i) const override { return keys_[i]; }

   private:
    const std::vector<std::string>& keys_;
  };
  return FindOwnedGames(files, Strings(keys), report, watcher);
}

OwnedGames FindOwnedGames(FileSystem& files, const KeyList& keys, OwnedGamesReport* report,
                          ScanWatcher* watcher) {
  OwnedGamesReport ignored;
  OwnedGamesReport& out = report != nullptr ? *report : ignored;

  // The bytes of roms.bin go as soon as they are decoded: only their seal is
  // kept, which stands for them all.
  std::optional<RomScan> earlier;
  std::string latest_seal;
  if (std::optional<std::string> latest_bytes = ReadWholeFile(files, kRomsCachePath)) {
    earlier = DecodeRomScan(*latest_bytes);
    if (earlier) latest_seal = std::string(CacheSeal(*latest_bytes));
  }
  const bool latest = earlier.has_value();
  if (!earlier) {
    if (const std::optional<std::string> old_bytes = ReadWholeFile(files, kRomsOldCachePath)) {
      earlier = DecodeRomScan(*old_bytes);
    }
  }
  out.scan_cache_used = earlier.has_value();
  const std::size_t earlier_files = earlier ? earlier->size() : 0;

  ScanOptions options;
  options.watcher = watcher;
  const RomScan scan =
      ScanRoms(files, kRomFolder, std::move(earlier).value_or(RomScan{}), &out.counts, options);
  // Every file of roms.bin taken as it was and none added: the scan is
  // roms.bin's, byte for byte, since a decoded scan encodes to its bytes.
  // The caches are a convenience: a system/ that cannot be written costs a
  // slower start next time, nothing more.
  std::string scan_seal = latest_seal;
  if (!latest || out.counts.hashed != 0 || out.counts.reused != earlier_files ||
      scan.size() != earlier_files) {
    if (latest) {
      if (const std::optional<std::string> latest_bytes = ReadWholeFile(files, kRomsCachePath)) {
        WriteWholeFile(files, kRomsOldCachePath, *latest_bytes);
      }
    }
    const std::string scan_bytes = EncodeRomScan(scan);
    WriteWholeFile(files, kRomsCachePath, scan_bytes);
    scan_seal = std::string(CacheSeal(scan_bytes));
  }

  const std::string fingerprint = Fingerprint(keys, scan_seal);
  if (const std::optional<std::string> loaded_bytes = ReadWholeFile(files, kLoadCachePath)) {
    if (auto loaded = DecodeLoadedList(*loaded_bytes, fingerprint, keys.size())) {
      out.loaded_list_used = true;
      loaded->skipped = SkippedFiles(scan, out.counts);
      loaded->disk_lists = DiskListsOf(scan);
      return std::move(*loaded);
    }
  }
  OwnedGames owned = Match(keys, scan);
  WriteWholeFile(files, kLoadCachePath, EncodeLoadedList(fingerprint, keys.size(), owned));
  owned.skipped = SkippedFiles(scan, out.counts);
  owned.disk_lists = DiskListsOf(scan);
  return owned;
}

UnknownRomFields FieldsOfUnknownRom(const UnknownRom& rom) {
  const std::string& name = rom.rom.member.empty() ? rom.rom.path : rom.rom.member;
  std::string stem(BaseName(name));
  const std::size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  std::replace(stem.begin(), stem.end(), '_', ' ');
  std::string title = Utf8ToCodePage437(stem);
  if (title.size() > kTitleSize) title.resize(kTitleSize);
  // A disk image of no known game is taken for an MSX2 one, the machine most
  // disk software needs (an MSX1 disk runs on it as well).
  const char* settings = IsColecoName(name) ? "C00" : MediaOfName(name) == RomMedia::kDisk ? "200" : "000";
  return {FitField(rom.sha1, kKeySize), TrimTrailingBlanks(title), settings};
}

}  // namespace bramble
