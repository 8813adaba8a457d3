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
  for (const auto& [index, rom] : games.owned) dense.at(index) = rom;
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

// A loaded list as FindOwnedGames writes it, sealed, in its place: made
// for FINGERPRINT and KEYS keys, the ROMs of the games by key, then the ROMs
// of no game with their SHA1.
struct ListedRom {
  std::uint32_t key;
  OwnedRom rom;
};
void WriteLoadList(const std::string& fingerprint, std::size_t keys, const std::vector<ListedRom>& owned,
                   const std::vector<UnknownRom>& unknown) {
  const auto rom = [](CacheWriter& list, const OwnedRom& listed) {
    list.Text(listed.path);
    list.Text(listed.member);
    list.U32(listed.index);
  };
  CacheWriter list;
  list.Raw(fingerprint);
  list.U32(static_cast<std::uint32_t>(keys));
  list.U32(static_cast<std::uint32_t>(owned.size()));
  for (const ListedRom& listed : owned) {
    list.U32(listed.key);
    rom(list, listed.rom);
  }
  list.U32(static_cast<std::uint32_t>(unknown.size()));
  for (const UnknownRom& listed : unknown) {
    rom(list, listed.rom);
    list.Text(listed.sha1);
  }
  TempFrontEnd::WriteBytes(kLoadCachePath, SealCache("LOADLIST", 3, list.bytes()));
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
    EXPECT_EQ(found.unknown, unknown);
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

// Caches forged with valid seals, naming files outside roms/ and words that
// read as options: the menu trusts neither and matches the scan anew.
TEST(FindOwnedGames, NoCacheNamesAPathOutsideTheRomFolder) {
  TempFrontEnd dir;
  Write("roms/a.rom", "alpha...........");
  const std::vector<std::string> keys = Keys({Sha1Hex(Sha1::Of("alpha..........."))});
  const std::vector<std::optional<OwnedRom>> expected = {OwnedRom{"roms/a.rom", ""}};
  ASSERT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys), keys.size()), expected);
  const std::string scan_bytes = TempFrontEnd::ReadBytes(kRomsCachePath);
  Sha1 keys_digest;
  keys_digest.Add(keys[0]);
  const std::string fingerprint = DigestText(keys_digest.Finish()) + std::string(CacheSeal(scan_bytes));
  const std::string beta = Sha1Hex(Sha1::Of("beta............"));
  for (const std::string forged : {"/etc/passwd", "-cart", "roms/../../etc/passwd", "roms/-x/../../y"}) {
    SCOPED_TRACE(forged);
    const struct {
      const char* what;
      std::vector<ListedRom> owned;
      std::vector<UnknownRom> unknown;
    } lists[] = {
        {"as the game's ROM", {{0, {forged, ""}}}, {}},
        {"as a ROM of no game", {{0, {"roms/a.rom", ""}}}, {{{forged, ""}, beta}}},
    };
    for (const auto& list : lists) {
      SCOPED_TRACE(list.what);
      WriteLoadList(fingerprint, keys.size(), list.owned, list.unknown);
      OwnedGamesReport report;
      const OwnedGames found = FindOwnedGames(PosixFileSystem(), keys, &report);
      EXPECT_EQ(Dense(found, keys.size()), expected);
      EXPECT_TRUE(found.unknown.empty());
      EXPECT_FALSE(report.loaded_list_used);
    }

    // The scan's cache naming the same: refused as a whole, the folder read again.
    RomScan scan = *DecodeRomScan(scan_bytes);
    scan.push_back({forged, 5, 0, {{"", Sha1::Of("alpha...........")}}});
    EXPECT_FALSE(DecodeRomScan(EncodeRomScan(scan)));
  }

  // The same list with a path under roms/ is taken as it stands.
  WriteLoadList(fingerprint, keys.size(), {{0, {"roms/a.rom", ""}}}, {{{"roms/cart", ""}, beta}});
  OwnedGamesReport taken;
  EXPECT_EQ(FindOwnedGames(PosixFileSystem(), keys, &taken).unknown,
            (std::vector<UnknownRom>{{{"roms/cart", ""}, beta}}));
  EXPECT_TRUE(taken.loaded_list_used);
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
