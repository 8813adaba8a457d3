#include "rom_scan/owned_games.h"

#include "rom_scan/media_names.h"

#include <algorithm>
#include <future>
#include <string>

#include "common/code_page.h"
#include "rom_scan/cache_file.h"
#include "update/records/records.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

constexpr std::string_view kLoadedName = "LOADLIST";
constexpr std::uint32_t kLoadedVersion = 4;
// roms.bin from this size on is decoded on a thread of its own while the
// folder is walked (about 3,000 files).
constexpr std::size_t kDecodedApart = 256u << 10;

// What a loaded list was made from: the keys in their order, and the scan
// (as roms.bin holds it, known by its seal).
std::string Fingerprint(const KeyList& keys, std::string_view scan_seal) {
  Sha1 sha1;
  for (std::size_t i = 0; i < keys.size(); ++i) sha1.Add(keys.at(i));
  return DigestText(sha1.Finish()) + std::string(scan_seal);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The SHA1 a key names: 40 hex digits (either letter case) and blanks after
// them, or nothing.
std::optional<Sha1Digest> KeyDigest(std::string_view key) {
  if (key.size() < 40 || key[39] == ' ' || key.find_first_not_of(' ', 40) != std::string_view::npos) {
    return std::nullopt;
  }
  Sha1Digest digest;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexDigit(key[2 * i]);
    const int low = HexDigit(key[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

// The disk lists of the scan, each on its own (no game of the database is
// one, and two lists of one text in two folders are two lists).
std::vector<std::uint32_t> DiskListsOf(const OwnedGames& games) {
  std::vector<std::uint32_t> lists;
  for (std::size_t i = 0; i < games.scan.image_count(); ++i) {
    if (IsDiskListName(games.NameOf(i))) lists.push_back(static_cast<std::uint32_t>(i));
  }
  return lists;
}

OwnedGames Match(const KeyList& keys, RomScan scan) {
  // The images in the order they count in: the plain files, then the
  // archive members, each in path order. Of those of one SHA1 the first counts.
  std::vector<std::uint32_t> order;
  order.reserve(scan.image_count());
  for (const bool archives : {false, true}) {
    for (std::size_t i = 0; i < scan.image_count(); ++i) {
      if (scan.Member(i).empty() == archives) continue;
      const std::string_view name = archives ? scan.Member(i) : scan.Name(scan.FileOf(i));
      if (!IsDiskListName(name)) order.push_back(static_cast<std::uint32_t>(i));  // DiskListsOf's
    }
  }
  std::vector<std::uint32_t> by_digest = order;
  std::stable_sort(by_digest.begin(), by_digest.end(),
                   [&scan](std::uint32_t a, std::uint32_t b) { return scan.Digest(a) < scan.Digest(b); });
  // The first image of each SHA1, in the order of the digests.
  std::size_t kept = 0;
  for (std::size_t n = 0; n < by_digest.size(); ++n) {
    if (kept == 0 || scan.Digest(by_digest[kept - 1]) != scan.Digest(by_digest[n]))
      by_digest[kept++] = by_digest[n];
  }
  by_digest.resize(kept);
  std::vector<char> matched(kept, 0);
  OwnedGames games;
  for (std::size_t i = 0; i < keys.size() && kept != 0; ++i) {
    // A SHA1 in hex is 40 characters and the blanks after them: no other key
    // needs looking at, nor a copy made of it.
    const std::optional<Sha1Digest> digest = KeyDigest(keys.at(i));
    if (!digest) continue;
    const auto at = std::lower_bound(
        by_digest.begin(), by_digest.end(), *digest,
        [&scan](std::uint32_t image, const Sha1Digest& d) { return scan.Digest(image) < d; });
    if (at == by_digest.end() || scan.Digest(*at) != *digest) continue;
    matched[static_cast<std::size_t>(at - by_digest.begin())] = 1;
    games.owned.emplace_back(static_cast<std::uint32_t>(i), *at);
  }
  std::vector<char> unknown(scan.image_count(), 0);
  for (std::size_t u = 0; u < kept; ++u) {
    if (matched[u] == 0) unknown[by_digest[u]] = 1;
  }
  for (const std::uint32_t image : order) {
    if (unknown[image] != 0) games.unknown.push_back(image);
  }
  games.scan = std::move(scan);
  return games;
}

std::string EncodeLoadedList(const std::string& fingerprint, std::size_t keys, const OwnedGames& games) {
  CacheWriter writer;
  writer.Raw(fingerprint);
  writer.U32(static_cast<std::uint32_t>(keys));
  writer.U32(static_cast<std::uint32_t>(games.owned.size()));
  for (const auto& [index, image] : games.owned) {
    writer.U32(index);
    writer.U32(image);
  }
  writer.U32(static_cast<std::uint32_t>(games.unknown.size()));
  for (const std::uint32_t image : games.unknown) writer.U32(image);
  return SealCache(kLoadedName, kLoadedVersion, writer.bytes());
}

// The list as load.bin holds it, for the scan it was made from (its
// fingerprint says which): the images named by their numbers in it.
std::optional<OwnedGames> DecodeLoadedList(std::string_view bytes, const std::string& fingerprint,
                                           std::size_t keys, RomScan& scan) {
  const std::optional<std::string_view> contents = UnsealCache(bytes, kLoadedName, kLoadedVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  if (reader.Raw(fingerprint.size()) != fingerprint || reader.U32() != keys) return std::nullopt;
  OwnedGames games;
  const std::uint32_t count = reader.U32();
  // No count reserves more than the file holds: a game takes 8 bytes, a ROM
  // the database lacks 4.
  games.owned.reserve(std::min<std::size_t>(count, reader.left() / 8));
  for (std::uint32_t n = 0; n < count && reader.ok(); ++n) {
    const std::uint32_t index = reader.U32();
    const std::uint32_t image = reader.U32();
    // In the order of the keys, each once.
    const bool in_order = games.owned.empty() || games.owned.back().first < index;
    if (index >= keys || !in_order || image >= scan.image_count()) return std::nullopt;
    games.owned.emplace_back(index, image);
  }
  const std::uint32_t unknown = reader.U32();
  games.unknown.reserve(std::min<std::size_t>(unknown, reader.left() / 4));
  for (std::uint32_t n = 0; n < unknown && reader.ok(); ++n) {
    const std::uint32_t image = reader.U32();
    if (image >= scan.image_count()) return std::nullopt;
    games.unknown.push_back(image);
  }
  if (!reader.done()) return std::nullopt;
  games.scan = std::move(scan);
  return games;
}

}  // namespace

OwnedRom OwnedGames::RomAt(std::size_t image) const {
  return {scan.Path(scan.FileOf(image)), std::string(scan.Member(image)), scan.ArchiveIndex(image)};
}

std::string_view OwnedGames::NameOf(std::size_t image) const {
  const std::string_view member = scan.Member(image);
  return member.empty() ? scan.Name(scan.FileOf(image)) : member;
}

bool OwnedGames::Owns(std::size_t index) const {
  const auto at = std::lower_bound(owned.begin(), owned.end(), index,
                                   [](const auto& game, std::size_t i) { return game.first < i; });
  return at != owned.end() && at->first == index;
}

std::optional<OwnedRom> OwnedGames::RomOf(std::size_t index) const {
  const auto at = std::lower_bound(owned.begin(), owned.end(), index,
                                   [](const auto& game, std::size_t i) { return game.first < i; });
  if (at == owned.end() || at->first != index) return std::nullopt;
  return RomAt(at->second);
}

UnknownRom OwnedGames::Unknown(std::size_t u) const {
  return {RomAt(unknown[u]), Sha1Hex(scan.Digest(unknown[u]))};
}

std::vector<UnknownRom> OwnedGames::DiskListRoms() const {
  std::vector<UnknownRom> roms;
  for (const std::uint32_t image : disk_lists) roms.push_back({RomAt(image), Sha1Hex(scan.Digest(image))});
  return roms;
}

std::vector<UnknownRom> OwnedGames::UnknownRoms() const {
  std::vector<UnknownRom> roms;
  roms.reserve(unknown.size());
  for (std::size_t u = 0; u < unknown.size(); ++u) roms.push_back(Unknown(u));
  return roms;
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

  // roms.bin is decoded on a thread of its own while the folder is walked,
  // its bytes gone as soon as they are: only their seal is kept, which
  // stands for them all.
  struct Decoded {
    std::optional<RomScan> scan;
    std::string seal;
  };
  // A small one is decoded when it is asked for, on this thread: a process
  // that never starts a thread keeps the allocator's single-threaded pace.
  std::optional<std::string> latest_bytes = ReadWholeFile(files, kRomsCachePath);
  const bool apart = latest_bytes && latest_bytes->size() >= kDecodedApart;
  std::future<Decoded> latest_scan = std::async(apart ? std::launch::async : std::launch::deferred,
                                                [bytes = std::move(latest_bytes)]() mutable {
                                                  Decoded decoded;
                                                  if (bytes) {
                                                    decoded.scan = DecodeRomScan(*bytes);
                                                    if (decoded.scan)
                                                      decoded.seal = std::string(CacheSeal(*bytes));
                                                  }
                                                  bytes.reset();
                                                  return decoded;
                                                });
  bool latest = false;
  bool asked = false;
  std::string latest_seal;
  std::size_t earlier_files = 0;
  const auto earlier = [&]() -> RomScan {
    asked = true;
    Decoded decoded = latest_scan.get();
    latest = decoded.scan.has_value();
    latest_seal = std::move(decoded.seal);
    std::optional<RomScan> scan = std::move(decoded.scan);
    if (!scan) {
      if (const std::optional<std::string> old_bytes = ReadWholeFile(files, kRomsOldCachePath)) {
        scan = DecodeRomScan(*old_bytes);
      }
    }
    out.scan_cache_used = scan.has_value();
    earlier_files = scan ? scan->size() : 0;
    return std::move(scan).value_or(RomScan{});
  };

  ScanOptions options;
  options.watcher = watcher;
  RomScan scan = ScanRomsAskingEarlier(files, kRomFolder, earlier, &out.counts, options);
  if (!asked) earlier();
  // Every file of roms.bin taken as it was and none added: the scan is
  // roms.bin's, byte for byte, since a decoded scan encodes to its bytes.
  // The caches are a convenience: a system/ that cannot be written costs a
  // slower start next time, nothing more.
  std::string scan_seal = latest_seal;
  if (!latest || out.counts.hashed != 0 || out.counts.reused != earlier_files ||
      scan.size() != earlier_files) {
    if (latest) {
      if (const std::optional<std::string> bytes = ReadWholeFile(files, kRomsCachePath)) {
        WriteWholeFile(files, kRomsOldCachePath, *bytes);
      }
    }
    const std::string scan_bytes = EncodeRomScan(scan);
    WriteWholeFile(files, kRomsCachePath, scan_bytes);
    scan_seal = std::string(CacheSeal(scan_bytes));
  }

  std::vector<SkippedFile> skipped = SkippedFiles(scan, out.counts);
  const std::string fingerprint = Fingerprint(keys, scan_seal);
  if (const std::optional<std::string> loaded_bytes = ReadWholeFile(files, kLoadCachePath)) {
    if (auto loaded = DecodeLoadedList(*loaded_bytes, fingerprint, keys.size(), scan)) {
      out.loaded_list_used = true;
      loaded->skipped = std::move(skipped);
      loaded->disk_lists = DiskListsOf(*loaded);
      return std::move(*loaded);
    }
  }
  OwnedGames owned = Match(keys, std::move(scan));
  WriteWholeFile(files, kLoadCachePath, EncodeLoadedList(fingerprint, keys.size(), owned));
  owned.skipped = std::move(skipped);
  owned.disk_lists = DiskListsOf(owned);
  return owned;
}

UnknownRomFields FieldsOfUnknownRom(const UnknownRom& rom) {
  return FieldsOfUnknownRom(rom.rom.member.empty() ? rom.rom.path : rom.rom.member, rom.sha1);
}

std::string UnknownRomTitle(std::string_view name) {
  std::string stem(BaseName(name));
  const std::size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  std::replace(stem.begin(), stem.end(), '_', ' ');
  std::string title = Utf8ToCodePage437(stem);
  if (title.size() > kTitleSize) title.resize(kTitleSize);
  return TrimTrailingBlanks(title);
}

UnknownRomFields FieldsOfUnknownRom(std::string_view name, std::string_view sha1) {
  // A disk image of no known game is taken for an MSX2 one, the machine most
  // disk software needs (an MSX1 disk runs on it as well).
  const char* settings = IsColecoName(name) ? "C00" : MediaOfName(name) == RomMedia::kDisk ? "200" : "000";
  return {FitField(sha1, kKeySize), UnknownRomTitle(name), settings};
}

}  // namespace bramble
