#include "rom_scan/owned_games.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "rom_scan/cache_file.h"
#include "rom_scan/owned_games.h"
#include "rom_scan/testing/scan_fixture.h"
#include "rom_scan/testing/zip_fixture.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using testing::TempFrontEnd;
using testing::Write;
using testing::WriteZip;

std::vector<std::optional<OwnedRom>> Dense(const OwnedGames& games, std::size_t keys) {
  std::vector<std::optional<OwnedRom>> dense(keys);
  for (const auto& [index, image] : games.owned) dense.at(index) = games.RomAt(image);
  return dense;
}

std::vector<std::string> Keys(const std::vector<std::string>& sha1s) {
  std::vector<std::string> keys;
  for (std::string key : sha1s) {
    key.resize(64, ' ');
    keys.push_back(key);
  }
  return keys;
}

TEST(FindOwnedGames, MatchesKeysAndUsesItsCachesOnlyWhileTheyHold) {
  TempFrontEnd dir;
  Write("roms/a.rom", "alpha...........");
  WriteZip(
      "roms/z.zip",
      {{"b.rom", "beta............"}, {"d.rom", "delta..........."}, {"e-again.rom", "epsilon........."}});
  Write("roms/sub/a-again.rom", "alpha...........");
  Write("roms/sub/e.rom", "epsilon.........");
  std::string upper = Sha1Hex(Sha1::Of("beta............"));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> keys = Keys(
      {"not a sha1", Sha1Hex(Sha1::Of("alpha...........")), upper, Sha1Hex(Sha1::Of("gamma..........."))});
  const std::vector<std::optional<OwnedRom>> expected = {std::nullopt, OwnedRom{"roms/a.rom", ""},
                                                         OwnedRom{"roms/z.zip", "b.rom"}, std::nullopt};

  // The ROMs no key names, each SHA1 once: a plain file before a member.
  const std::vector<UnknownRom> unknown = {
      {{"roms/sub/e.rom", ""}, Sha1Hex(Sha1::Of("epsilon........."))},
      {{"roms/z.zip", "d.rom", 1}, Sha1Hex(Sha1::Of("delta..........."))}};

  // The first run hashes every file; the next one trusts both its caches.
  const struct {
    const char* what;
    bool scan_cache_used, loaded_list_used;
    std::size_t hashed;
  } runs[] = {
      {"first", false, false, 4},
      {"second", true, true, 0},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    OwnedGamesReport report;
    const OwnedGames found = FindOwnedGames(PosixFileSystem(), keys, &report);
    EXPECT_EQ(Dense(found, keys.size()), expected);
    EXPECT_EQ(found.UnknownRoms(), unknown);
    EXPECT_EQ(report.scan_cache_used, run.scan_cache_used);
    EXPECT_EQ(report.loaded_list_used, run.loaded_list_used);
    EXPECT_EQ(report.counts.hashed, run.hashed);
  }

  // Another database: the loaded list was made for the old one.
  const std::vector<std::string> sorted = {keys[3], keys[2], keys[1], keys[0]};
  OwnedGamesReport other;
  EXPECT_EQ(Dense(FindOwnedGames(PosixFileSystem(), sorted, &other), sorted.size()),
            (std::vector<std::optional<OwnedRom>>{expected[3], expected[2], expected[1], expected[0]}));
  EXPECT_FALSE(other.loaded_list_used);

  // The latest scan damaged: the one before stands in, and is checked in turn.
  Write("roms/c.rom", "gamma...........");
  FindOwnedGames(PosixFileSystem(), keys);  // roms.old now holds the scan without c.rom
  const std::string latest = TempFrontEnd::ReadBytes(kRomsCachePath);
  TempFrontEnd::WriteBytes(kRomsCachePath, latest.substr(0, latest.size() - 3));
  OwnedGamesReport fallback;
  const auto owned = Dense(FindOwnedGames(PosixFileSystem(), keys, &fallback), keys.size());
  EXPECT_TRUE(fallback.scan_cache_used);
  EXPECT_EQ(fallback.counts.hashed, 1u);  // only c.rom, unknown to the scan before
  EXPECT_EQ(owned[3], (OwnedRom{"roms/c.rom", ""}));
  EXPECT_EQ(TempFrontEnd::ReadBytes(kRomsCachePath), latest);
}

// Caches forged with valid seals: the loaded list names the scan's images by
// their numbers, and one that names an image the scan lacks is not trusted;
// a scan naming files outside roms/ or words that read as options is refused
// as a whole. Either way the menu matches the scan anew.
TEST(FindOwnedGames, NoCacheNamesAPathOutsideTheRomFolder) {
  TempFrontEnd dir;
  Write("roms/a.rom", "alpha...........");
  Write("roms/b.rom", "beta............");
  const std::vector<std::string> keys = Keys({Sha1Hex(Sha1::Of("alpha..........."))});
  const std::vector<std::optional<OwnedRom>> expected = {OwnedRom{"roms/a.rom", ""}};
  const std::vector<UnknownRom> unknown = {{{"roms/b.rom", ""}, Sha1Hex(Sha1::Of("beta............"))}};
  ASSERT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys), keys.size()), expected);
  const std::string scan_bytes = TempFrontEnd::ReadBytes(kRomsCachePath);
  Sha1 keys_digest;
  keys_digest.Add(keys[0]);
  const std::string fingerprint = DigestText(keys_digest.Finish()) + std::string(CacheSeal(scan_bytes));
  // The list as load.bin holds it: the owned game's image, then the unknown ones'.
  const auto list = [&](std::uint32_t version, std::uint32_t owned_image, std::vector<std::uint32_t> images) {
    CacheWriter writer;
    writer.Raw(fingerprint);
    for (const std::uint32_t n : {1u, 1u, 0u, owned_image}) writer.U32(n);
    writer.U32(static_cast<std::uint32_t>(images.size()));
    for (const std::uint32_t image : images) writer.U32(image);
    return SealCache("LOADLIST", version, writer.bytes());
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool taken;
  };
  const Case cases[] = {
      {"an owned game's image past the scan's", list(4, 2, {1}), false},
      {"an unknown ROM's image past the scan's", list(4, 0, {1, 2}), false},
      {"an image far past", list(4, 0, {UINT32_MAX}), false},
      {"the list of an older version", list(3, 0, {1}), false},
      {"the list as the scan holds it", list(4, 0, {1}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFrontEnd::WriteBytes(kLoadCachePath, c.bytes);
    OwnedGamesReport report;
    const OwnedGames found = FindOwnedGames(PosixFileSystem(), keys, &report);
    EXPECT_EQ(Dense(found, keys.size()), expected);
    EXPECT_EQ(found.UnknownRoms(), unknown);
    EXPECT_EQ(report.loaded_list_used, c.taken);
  }
  // A list naming another image of the scan for the game is taken as it
  // stands: it names nothing outside the scan.
  TempFrontEnd::WriteBytes(kLoadCachePath, list(4, 1, {}));
  OwnedGamesReport taken;
  EXPECT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys, &taken), keys.size()),
            (std::vector<std::optional<OwnedRom>>{OwnedRom{"roms/b.rom", ""}}));
  EXPECT_TRUE(taken.loaded_list_used);

  for (const std::string forged : {"/etc/passwd", "-cart", "roms/../../etc/passwd", "roms/-x/../../y"}) {
    SCOPED_TRACE(forged);
    // The scan's cache naming it: refused as a whole, the folder read again.
    std::vector<RomFile> files = DecodeRomScan(scan_bytes)->Files();
    files.push_back({forged, 5, 0, {{"", Sha1::Of("alpha...........")}}});
    EXPECT_FALSE(DecodeRomScan(EncodeRomScan(RomScan(files))));
  }
}

// roms/ gone: no ROM is found, and the scan before is kept as roms.old as
// for any other change.
TEST(FindOwnedGames, AFolderGoneLeavesTheScanBeforeItInRomsOld) {
  TempFrontEnd dir;
  Write("roms/a.rom", "alpha...........");
  const std::vector<std::string> keys = Keys({Sha1Hex(Sha1::Of("alpha..........."))});
  ASSERT_EQ(FindOwnedGames(PosixFileSystem(), keys).owned.size(), 1u);
  const std::string before = TempFrontEnd::ReadBytes(kRomsCachePath);
  fs::remove_all("roms");
  OwnedGamesReport report;
  const OwnedGames games = FindOwnedGames(PosixFileSystem(), keys, &report);
  EXPECT_TRUE(games.owned.empty());
  EXPECT_TRUE(report.scan_cache_used);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kRomsOldCachePath), before);
  EXPECT_EQ(DecodeRomScan(TempFrontEnd::ReadBytes(kRomsCachePath)), RomScan{});
}

TEST(FindOwnedGames, LoadedListHoldsOnlyForTheScanItWasMadeFrom) {
  TempFrontEnd dir;
  const std::vector<std::string> keys =
      Keys({Sha1Hex(Sha1::Of("alpha...........")), Sha1Hex(Sha1::Of("beta............"))});
  Write("roms/b.rom", "beta............");
  const std::vector<std::optional<OwnedRom>> before = {std::nullopt, OwnedRom{"roms/b.rom", ""}};
  const std::vector<std::optional<OwnedRom>> after = {OwnedRom{"roms/a.rom", ""}, OwnedRom{"roms/b.rom", ""}};
  EXPECT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys), keys.size()), before);
  // The same database, a ROM more: the list of the scan before does not hold.
  Write("roms/a.rom", "alpha...........");
  OwnedGamesReport added;
  EXPECT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys, &added), keys.size()), after);
  EXPECT_FALSE(added.loaded_list_used);
  // And a ROM fewer again.
  fs::remove("roms/a.rom");
  OwnedGamesReport removed;
  EXPECT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys, &removed), keys.size()), before);
  EXPECT_FALSE(removed.loaded_list_used);
}

}  // namespace
}  // namespace bramble
