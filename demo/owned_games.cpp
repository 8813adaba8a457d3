/*
 * Finds for each game key the ROM file or archive member whose SHA1 equals it, and keeps two
 * levels of cache so that a later start does less. FindOwnedGames loads the last scan, lets
 * ScanRoms refresh it and saves it if its bytes changed. It then takes the loaded list if its
 * fingerprint fits, or else runs Match and stores the result. Results are parallel to the keys:
 * entry i belongs to key i, and is empty when no ROM was found.
 */
#include "demo/owned_games.h"

#include <unordered_map>

#include "demo/cache_file.h"
#include "update/records/records.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

constexpr std::string_view kLoadedName = "LOADLIST";
constexpr std::uint32_t kLoadedVersion = 1;

// What a loaded list was made from: the keys in their order, and the scan
// (as roms.bin holds it, known by its seal).
std::string Fingerprint(const std::vector<std::string>& keys, std::string_view scan_bytes) {
  // The order of the keys counts because the loaded list refers to games by index: the same keys
  // in another order need a new list.
  Sha1 sha1;
  for (const std::string& key : keys) sha1.Add(key);
  return DigestText(sha1.Finish()) + std::string(CacheSeal(scan_bytes));
}

// Only A to F are folded, the letters a hexadecimal digest can have: "AB12  " becomes "ab12".
std::string NormalKey(std::string_view key) {
  std::string normal = TrimTrailingBlanks(key);
  for (char& c : normal) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return normal;
}

std::vector<std::optional<OwnedRom>> Match(const std::vector<std::string>& keys, const RomScan& scan) {
  // The first ROM in path order wins, a plain file before an archive member.
  std::unordered_map<std::string, OwnedRom> by_sha1;
  // Two passes, plain files first; emplace keeps the entry already there, so a later duplicate
  // never replaces it.
  for (const bool archives : {false, true}) {
    for (const RomFile& file : scan) {
      for (const RomImage& image : file.images) {
        if (image.member.empty() == archives) continue;
        by_sha1.emplace(Sha1Hex(image.sha1), OwnedRom{file.path, image.member});
      }
    }
  }
  std::vector<std::optional<OwnedRom>> owned(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto found = by_sha1.find(NormalKey(keys[i]));
    if (found != by_sha1.end()) owned[i] = found->second;
  }
  return owned;
}

std::string EncodeLoadedList(const std::string& fingerprint,
                             const std::vector<std::optional<OwnedRom>>& owned) {
  CacheWriter writer;
  writer.Raw(fingerprint);
  writer.U32(static_cast<std::uint32_t>(owned.size()));
  std::uint32_t count = 0;
  for (const auto& rom : owned) count += rom.has_value();
  writer.U32(count);
  // Only owned games are stored, with their index: three games of which the second is owned give
  // 3, 1, then index 1, its path and its member.
  for (std::size_t i = 0; i < owned.size(); ++i) {
    if (!owned[i]) continue;
    writer.U32(static_cast<std::uint32_t>(i));
    writer.Text(owned[i]->path);
    writer.Text(owned[i]->member);
  }
  return SealCache(kLoadedName, kLoadedVersion, writer.bytes());
}

std::optional<std::vector<std::optional<OwnedRom>>> DecodeLoadedList(std::string_view bytes,
                                                                     const std::string& fingerprint,
                                                                     std::size_t games) {
  const std::optional<std::string> contents = UnsealCache(bytes, kLoadedName, kLoadedVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  // The fingerprint has to be read before the number of games, in the order EncodeLoadedList wrote
  // them; || keeps that order.
  if (reader.Raw(fingerprint.size()) != fingerprint || reader.U32() != games) return std::nullopt;
  std::vector<std::optional<OwnedRom>> owned(games);
  const std::uint32_t count = reader.U32();
  // A wrong count cannot run on: the loop stops once the reader fails.
  for (std::uint32_t n = 0; n < count && reader.ok(); ++n) {
    const std::uint32_t index = reader.U32();
    OwnedRom rom;
    rom.path = reader.Text();
    rom.member = reader.Text();
    if (index >= games || !IsRomFolderPath(rom.path)) return std::nullopt;
    owned[index] = std::move(rom);
  }
  if (!reader.done()) return std::nullopt;
  return owned;
}

}  // namespace

std::vector<std::optional<OwnedRom>> FindOwnedGames(FileSystem& files, const std::vector<std::string>& keys,
                                                    OwnedGamesReport* report) {
  OwnedGamesReport ignored;
  OwnedGamesReport& out = report != nullptr ? *report : ignored;

  const std::optional<std::string> latest_bytes = ReadWholeFile(files, kRomScanPath);
  std::optional<RomScan> latest = latest_bytes ? DecodeRomScan(*latest_bytes) : std::nullopt;
  std::optional<RomScan> earlier = latest;
  // The older copy is read only when the latest is absent or does not decode.
  if (!earlier) {
    const std::optional<std::string> old_bytes = ReadWholeFile(files, kOldRomScanPath);
    if (old_bytes) earlier = DecodeRomScan(*old_bytes);
  }
  out.scan_cache_used = earlier.has_value();

  const RomScan scan = ScanRoms(kRomFolder, earlier.value_or(RomScan{}), &out.counts);
  const std::string scan_bytes = EncodeRomScan(scan);
  // The caches are a convenience: a system/ that cannot be written costs a
  // slower start next time, nothing more. roms.bin, once decoded, is the
  // encoding of its scan byte for byte, so equal bytes are an equal scan.
  if (!latest || *latest_bytes != scan_bytes) {
    // Only a roms.bin that decoded is kept as the older copy, and before it is overwritten, so a
    // damaged one never displaces a usable older scan.
    if (latest) WriteWholeFile(files, kOldRomScanPath, *latest_bytes);
    WriteWholeFile(files, kRomScanPath, scan_bytes);
  }

  const std::string fingerprint = Fingerprint(keys, scan_bytes);
  if (const std::optional<std::string> loaded_bytes = ReadWholeFile(files, kLoadedListPath)) {
    if (auto loaded = DecodeLoadedList(*loaded_bytes, fingerprint, keys.size())) {
      out.loaded_list_used = true;
      return std::move(*loaded);
    }
  }
  std::vector<std::optional<OwnedRom>> owned = Match(keys, scan);
  WriteWholeFile(files, kLoadedListPath, EncodeLoadedList(fingerprint, owned));
  return owned;
}

}  // namespace bramble
