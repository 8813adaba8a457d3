#include "demo/rom_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "demo/cache_file.h"
#include "demo/owned_games.h"
#include "demo/testing/zip_fixture.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using testing::TempFrontEnd;

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  TempFrontEnd::WriteBytes(path, bytes);
}

using testing::WriteZip;

std::map<std::string, std::vector<RomImage>> ByPath(const RomScan& scan) {
  std::map<std::string, std::vector<RomImage>> by_path;
  for (const RomFile& file : scan) by_path[file.path] = file.images;
  return by_path;
}

TEST(RomNames, TheFiveKindsAndZipInAnyLetterCase) {
  for (const char* name : {"a.rom", "A.ROM", "b.ri", "c.Mx1", "d.mx2", "e.COL", ".rom"}) {
    EXPECT_TRUE(IsRomName(name)) << name;
  }
  for (const char* name : {"a.rom.txt", "rom", "a.mx3", "a.dsk", "a_rom", "a.zip"}) {
    EXPECT_FALSE(IsRomName(name)) << name;
  }
  EXPECT_TRUE(IsZipName("Games.ZIP"));
  EXPECT_FALSE(IsZipName("games.zip.part"));
}

TEST(RomNames, OnlyRelativePathsUnderTheRomFolderMayComeFromACache) {
  struct Case {
    std::string_view path;
    bool allowed;
  };
  for (const Case& c : {
           Case{"roms/a.rom", true},
           Case{"roms/sub/-cart.rom", true},
           Case{"roms/a..b.rom", true},
           Case{"roms/.../x.rom", true},
           Case{"/etc/passwd", false},
           Case{"-cart", false},
           Case{"roms", false},
           Case{"roms/", false},
           Case{"romsx/a.rom", false},
           Case{"./roms/a.rom", false},
           Case{"roms/../etc/passwd", false},
           Case{"roms/sub/..", false},
           Case{"roms/../../x.rom", false},
           Case{"system/msx.bin", false},
           Case{"", false},
       }) {
    EXPECT_EQ(IsRomFolderPath(c.path), c.allowed) << c.path;
  }
}

TEST(ScanRoms, FilesZipsAndOddNamesUnderEveryFolder) {
  TempFrontEnd dir;
  const std::string odd = "roms/odd \x01\xFF\n name.rom";
  Write("roms/a.rom", "first");
  Write("roms/deep/er/B.MX1", "second");
  Write("roms/notes.txt", "not a rom");
  Write(odd, "odd");
  Write("roms/bad.zip", "PK but not an archive");
  WriteZip("roms/set/games.zip",
           {{"x.rom", "in zip"}, {"readme.txt", "no"}, {"sub/", ""}, {"sub/y.col", "coleco"}});
  fs::create_directories("roms/folder.rom");  // a folder with a ROM's name
  fs::create_symlink("missing.rom", "roms/dangling.rom");
  ScanCounts counts;
  const RomScan scan = ScanRoms(kRomFolder, {}, &counts);
  const std::map<std::string, std::vector<RomImage>> expected = {
      {"roms/a.rom", {{"", Sha1::Of("first")}}},
      {"roms/bad.zip", {}},
      {"roms/deep/er/B.MX1", {{"", Sha1::Of("second")}}},
      {odd, {{"", Sha1::Of("odd")}}},
      {"roms/set/games.zip", {{"sub/y.col", Sha1::Of("coleco")}, {"x.rom", Sha1::Of("in zip")}}},
  };
  auto found = ByPath(scan);
  for (auto& [path, images] : found) {
    std::sort(images.begin(), images.end(),
              [](const RomImage& a, const RomImage& b) { return a.member < b.member; });
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(counts.hashed, 5u);
  EXPECT_EQ(counts.reused, 0u);
  // In byte order of the paths, each with its size.
  ASSERT_EQ(scan.size(), 5u);
  EXPECT_TRUE(std::is_sorted(scan.begin(), scan.end(),
                             [](const RomFile& a, const RomFile& b) { return a.path < b.path; }));
  EXPECT_EQ(scan[0].size, 5u);
}

TEST(ScanRoms, MissingFolderHoldsNothing) {
  TempFrontEnd dir;
  EXPECT_TRUE(ScanRoms(kRomFolder, {}).empty());
}

TEST(ScanRoms, UnreadableFilesAreLeftOutAndTriedAgain) {
  TempFrontEnd dir;
  Write("roms/good.rom", "good");
  // A file that opens but cannot be read (this process's own memory at
  // address 0), and, where permissions hold, one that cannot be opened.
  fs::create_symlink("/proc/self/mem", "roms/io-error.rom");
  const bool permissions_hold = ::geteuid() != 0;
  if (permissions_hold) {
    Write("roms/locked.rom", "locked");
    fs::permissions("roms/locked.rom", fs::perms::none);
  }
  ScanCounts counts;
  const RomScan scan = ScanRoms(kRomFolder, {}, &counts);
  EXPECT_EQ(ByPath(scan),
            (std::map<std::string, std::vector<RomImage>>{{"roms/good.rom", {{"", Sha1::Of("good")}}}}));
  EXPECT_EQ(counts.unreadable, permissions_hold ? 2u : 1u);
  ScanCounts again;
  ScanRoms(kRomFolder, scan, &again);
  EXPECT_EQ(again.unreadable, counts.unreadable);
  EXPECT_EQ(again.reused, 1u);
}

TEST(ScanRoms, OnlyFilesWhoseSizeOrTimeChangedAreReadAgain) {
  TempFrontEnd dir;
  Write("roms/a.rom", "one");
  Write("roms/b.rom", "two");
  WriteZip("roms/c.zip", {{"c.rom", "three"}});
  const RomScan first = ScanRoms(kRomFolder, {});

  ScanCounts unchanged;
  EXPECT_EQ(ScanRoms(kRomFolder, first, &unchanged), first);
  EXPECT_EQ(unchanged.hashed, 0u);
  EXPECT_EQ(unchanged.reused, 3u);

  // An earlier scan that says otherwise is believed while size and time
  // agree: that is what makes a rescan cheap.
  RomScan stale = first;
  stale[0].images[0].sha1[0] ^= 1;
  EXPECT_EQ(ScanRoms(kRomFolder, stale), stale);

  Write("roms/b.rom", "two!");  // another size
  const auto a_time = fs::last_write_time("roms/a.rom");
  Write("roms/a.rom", "ONE");  // the same size, another time
  fs::last_write_time("roms/a.rom", a_time + std::chrono::seconds(5));
  fs::remove("roms/c.zip");
  ScanCounts changed;
  const RomScan second = ScanRoms(kRomFolder, stale, &changed);
  EXPECT_EQ(changed.hashed, 2u);
  EXPECT_EQ(changed.reused, 0u);
  EXPECT_EQ(ByPath(second),
            (std::map<std::string, std::vector<RomImage>>{{"roms/a.rom", {{"", Sha1::Of("ONE")}}},
                                                          {"roms/b.rom", {{"", Sha1::Of("two!")}}}}));
}

TEST(RomScanFile, RoundTripsAndRefusesEveryDamage) {
  TempFrontEnd dir;
  const RomScan scan = {
      {"roms/a.rom", 16384, 1700000000123456789, {{"", Sha1::Of("a")}}},
      {"roms/\n\xFF.zip", 99, -5, {{"x.rom", Sha1::Of("x")}, {"y.mx2", Sha1::Of("y")}}},
      {"roms/empty.zip", 22, 0, {}},
  };
  const std::string bytes = EncodeRomScan(scan);
  EXPECT_EQ(DecodeRomScan(bytes), scan);
  EXPECT_EQ(DecodeRomScan(EncodeRomScan({})), RomScan{});
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(DecodeRomScan(bytes.substr(0, length))) << "cut to " << length;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string flipped = bytes;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    EXPECT_FALSE(DecodeRomScan(flipped)) << "byte " << at;
  }
  EXPECT_FALSE(DecodeRomScan(bytes + "x"));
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
  Write("roms/a.rom", "alpha");
  WriteZip("roms/z.zip", {{"b.rom", "beta"}, {"d.rom", "delta"}, {"e-again.rom", "epsilon"}});
  Write("roms/sub/a-again.rom", "alpha");
  Write("roms/sub/e.rom", "epsilon");
  std::string upper = Sha1Hex(Sha1::Of("beta"));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> keys =
      Keys({"not a sha1", Sha1Hex(Sha1::Of("alpha")), upper, Sha1Hex(Sha1::Of("gamma"))});
  const std::vector<std::optional<OwnedRom>> expected = {std::nullopt, OwnedRom{"roms/a.rom", ""},
                                                         OwnedRom{"roms/z.zip", "b.rom"}, std::nullopt};

  // The ROMs no key names, each SHA1 once: a plain file before a member.
  const std::vector<UnknownRom> unknown = {{{"roms/sub/e.rom", ""}, Sha1Hex(Sha1::Of("epsilon"))},
                                           {{"roms/z.zip", "d.rom"}, Sha1Hex(Sha1::Of("delta"))}};

  OwnedGamesReport first;
  const OwnedGames found = FindOwnedGames(PosixFileSystem(), keys, &first);
  EXPECT_EQ(found.owned, expected);
  EXPECT_EQ(found.unknown, unknown);
  EXPECT_FALSE(first.scan_cache_used);
  EXPECT_FALSE(first.loaded_list_used);
  EXPECT_EQ(first.counts.hashed, 4u);

  OwnedGamesReport second;
  const OwnedGames again = FindOwnedGames(PosixFileSystem(), keys, &second);
  EXPECT_EQ(again.owned, expected);
  EXPECT_EQ(again.unknown, unknown);
  EXPECT_TRUE(second.scan_cache_used);
  EXPECT_TRUE(second.loaded_list_used);
  EXPECT_EQ(second.counts.hashed, 0u);

  // Another database: the loaded list was made for the old one.
  const std::vector<std::string> sorted = {keys[3], keys[2], keys[1], keys[0]};
  OwnedGamesReport other;
  EXPECT_EQ(FindOwnedGames(PosixFileSystem(), sorted, &other).owned,
            (std::vector<std::optional<OwnedRom>>{expected[3], expected[2], expected[1], expected[0]}));
  EXPECT_FALSE(other.loaded_list_used);

  // The latest scan damaged: the one before stands in, and is checked in turn.
  Write("roms/c.rom", "gamma");
  FindOwnedGames(PosixFileSystem(), keys);  // roms.old now holds the scan without c.rom
  const std::string latest = TempFrontEnd::ReadBytes(kRomScanPath);
  TempFrontEnd::WriteBytes(kRomScanPath, latest.substr(0, latest.size() - 3));
  OwnedGamesReport fallback;
  const auto owned = FindOwnedGames(PosixFileSystem(), keys, &fallback).owned;
  EXPECT_TRUE(fallback.scan_cache_used);
  EXPECT_EQ(fallback.counts.hashed, 1u);  // only c.rom, unknown to the scan before
  EXPECT_EQ(owned[3], (OwnedRom{"roms/c.rom", ""}));
  EXPECT_EQ(TempFrontEnd::ReadBytes(kRomScanPath), latest);
}

// Caches forged with valid seals, naming files outside roms/ and words that
// read as options: the menu trusts neither and matches the scan anew.
TEST(FindOwnedGames, NoCacheNamesAPathOutsideTheRomFolder) {
  TempFrontEnd dir;
  Write("roms/a.rom", "alpha");
  const std::vector<std::string> keys = Keys({Sha1Hex(Sha1::Of("alpha"))});
  const std::vector<std::optional<OwnedRom>> expected = {OwnedRom{"roms/a.rom", ""}};
  ASSERT_EQ(FindOwnedGames(PosixFileSystem(), keys).owned, expected);
  const std::string scan_bytes = TempFrontEnd::ReadBytes(kRomScanPath);
  Sha1 keys_digest;
  keys_digest.Add(keys[0]);
  const std::string fingerprint = DigestText(keys_digest.Finish()) + std::string(CacheSeal(scan_bytes));
  for (const std::string forged : {"/etc/passwd", "-cart", "roms/../../etc/passwd", "roms/-x/../../y"}) {
    SCOPED_TRACE(forged);
    CacheWriter list;
    list.Raw(fingerprint);
    list.U32(1);
    list.U32(1);
    list.U32(0);
    list.Text(forged);
    list.Text("");
    list.U32(0);
    TempFrontEnd::WriteBytes(kLoadedListPath, SealCache("LOADLIST", 2, list.bytes()));
    OwnedGamesReport report;
    EXPECT_EQ(FindOwnedGames(PosixFileSystem(), keys, &report).owned, expected);
    EXPECT_FALSE(report.loaded_list_used);

    // The same path as a ROM of no game of the database.
    CacheWriter unknown;
    unknown.Raw(fingerprint);
    unknown.U32(1);
    unknown.U32(1);
    unknown.U32(0);
    unknown.Text("roms/a.rom");
    unknown.Text("");
    unknown.U32(1);
    unknown.Text(forged);
    unknown.Text("");
    unknown.Text(Sha1Hex(Sha1::Of("beta")));
    TempFrontEnd::WriteBytes(kLoadedListPath, SealCache("LOADLIST", 2, unknown.bytes()));
    OwnedGamesReport second;
    const OwnedGames found = FindOwnedGames(PosixFileSystem(), keys, &second);
    EXPECT_EQ(found.owned, expected);
    EXPECT_TRUE(found.unknown.empty());
    EXPECT_FALSE(second.loaded_list_used);

    // The same list with a path under roms/ is taken as it stands.
    if (std::string_view(forged) == "-cart") {
      CacheWriter fair;
      fair.Raw(fingerprint);
      for (const std::uint32_t n : {1, 1, 0}) fair.U32(n);
      fair.Text("roms/a.rom");
      fair.Text("");
      fair.U32(1);
      fair.Text("roms/cart");
      fair.Text("");
      fair.Text(Sha1Hex(Sha1::Of("beta")));
      TempFrontEnd::WriteBytes(kLoadedListPath, SealCache("LOADLIST", 2, fair.bytes()));
      OwnedGamesReport taken;
      EXPECT_EQ(FindOwnedGames(PosixFileSystem(), keys, &taken).unknown,
                (std::vector<UnknownRom>{{{"roms/cart", ""}, Sha1Hex(Sha1::Of("beta"))}}));
      EXPECT_TRUE(taken.loaded_list_used);
    }

    // The scan's cache naming the same: refused as a whole, the folder read again.
    RomScan scan = *DecodeRomScan(scan_bytes);
    scan.push_back({forged, 5, 0, {{"", Sha1::Of("alpha")}}});
    EXPECT_FALSE(DecodeRomScan(EncodeRomScan(scan)));
  }
}

TEST(FindOwnedGames, LoadedListHoldsOnlyForTheScanItWasMadeFrom) {
  TempFrontEnd dir;
  const std::vector<std::string> keys = Keys({Sha1Hex(Sha1::Of("alpha")), Sha1Hex(Sha1::Of("beta"))});
  Write("roms/b.rom", "beta");
  const std::vector<std::optional<OwnedRom>> before = {std::nullopt, OwnedRom{"roms/b.rom", ""}};
  const std::vector<std::optional<OwnedRom>> after = {OwnedRom{"roms/a.rom", ""}, OwnedRom{"roms/b.rom", ""}};
  EXPECT_EQ(FindOwnedGames(PosixFileSystem(), keys).owned, before);
  // The same database, a ROM more: the list of the scan before does not hold.
  Write("roms/a.rom", "alpha");
  OwnedGamesReport added;
  EXPECT_EQ(FindOwnedGames(PosixFileSystem(), keys, &added).owned, after);
  EXPECT_FALSE(added.loaded_list_used);
  // And a ROM fewer again.
  fs::remove("roms/a.rom");
  OwnedGamesReport removed;
  EXPECT_EQ(FindOwnedGames(PosixFileSystem(), keys, &removed).owned, before);
  EXPECT_FALSE(removed.loaded_list_used);
}

}  // namespace
}  // namespace bramble
