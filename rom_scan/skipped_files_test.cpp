#include "rom_scan/skipped_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "rom_scan/owned_games.h"
#include "rom_scan/testing/scan_fixture.h"
#include "rom_scan/testing/zip_fixture.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using testing::RandomBytes;
using testing::StoredZip;
using testing::TempFrontEnd;
using testing::Write;
using testing::WriteZip;

// Two members of one name are two ROMs, each known by its own index.
TEST(ScanRoms, MembersOfOneNameAreEachTheirOwnRom) {
  TempFrontEnd dir;
  const std::string first = RandomBytes(64, 1), second = RandomBytes(64, 2);
  Write("roms/twice.zip", StoredZip({{"readme.txt", "no"}, {"GAME.ROM", first}, {"GAME.ROM", second}}));
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {});
  ASSERT_EQ(scan.size(), 1u);
  EXPECT_EQ(scan.File(0).images,
            (std::vector<RomImage>{{"GAME.ROM", Sha1::Of(first), 1}, {"GAME.ROM", Sha1::Of(second), 2}}));
  // Through the scan file and the matched list, the index stays with each.
  for (int run = 0; run < 2; ++run) {
    const OwnedGames games = FindOwnedGames(PosixFileSystem(), std::vector<std::string>{});
    EXPECT_EQ(games.UnknownRoms(),
              (std::vector<UnknownRom>{{{"roms/twice.zip", "GAME.ROM", 1}, Sha1Hex(Sha1::Of(first))},
                                       {{"roms/twice.zip", "GAME.ROM", 2}, Sha1Hex(Sha1::Of(second))}}))
        << run;
  }
}

// A file or member smaller than a cartridge's header is no ROM: not even the
// SHA1 of nothing is taken for one.
TEST(ScanRoms, FilesTooSmallForARomAreNoGames) {
  struct Case {
    std::size_t size;
    bool rom;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{15, false}, Case{16, true}, Case{17, true}}) {
    SCOPED_TRACE(c.size);
    TempFrontEnd dir;
    const std::string bytes(c.size, 'x');
    Write("roms/plain.rom", bytes);
    WriteZip("roms/set.zip", {{"member.rom", bytes}, {"big.rom", RandomBytes(32, 3)}});
    const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {});
    ASSERT_EQ(scan.size(), 2u);
    EXPECT_EQ(scan.ImageCount(0), c.rom ? 1u : 0u);
    EXPECT_EQ(scan.Skipped(0), c.rom ? SkipReason::kNone : SkipReason::kTooSmall);
    EXPECT_EQ(scan.ImageCount(1), c.rom ? 2u : 1u);
    EXPECT_EQ(scan.Skipped(1), SkipReason::kNone);
  }
}

// Every file passed over is listed with why, whether this scan read it or
// the one before, whose file it was taken from.
TEST(SkippedFiles, EveryFilePassedOverWithWhy) {
  TempFrontEnd dir;
  Write("roms/bad.zip", "PK but not an archive at all");
  Write("roms/empty.rom", "");
  Write("roms/good.rom", RandomBytes(32, 4));
  fs::create_symlink("/proc/self/mem", "roms/io-error.rom");
  {
    std::vector<std::pair<std::string, std::string>> many;
    for (int n = 0; n < 4100; ++n) many.emplace_back("m" + std::to_string(n) + ".rom", RandomBytes(16, 5));
    Write("roms/many.zip", StoredZip(many));
  }
  Write("roms/vast.rom", "");
  fs::resize_file("roms/vast.rom", (64u << 20) + 1);  // a hole, not read: its size says enough
  const std::vector<SkippedFile> expected = {
      {"roms/bad.zip", SkipReason::kNotAnArchive},    {"roms/empty.rom", SkipReason::kTooSmall},
      {"roms/io-error.rom", SkipReason::kUnreadable}, {"roms/many.zip", SkipReason::kOverBudget, 4},
      {"roms/vast.rom", SkipReason::kTooLarge},
  };
  for (int run = 0; run < 2; ++run) {
    OwnedGamesReport report;
    const OwnedGames games = FindOwnedGames(PosixFileSystem(), std::vector<std::string>{}, &report);
    EXPECT_EQ(games.skipped, expected) << run;
    EXPECT_EQ(report.scan_cache_used, run == 1);
  }
  const std::vector<std::string> texts = {
      "not a zip archive that can be read", "smaller than 16 bytes, too small for a ROM", "could not be read",
      "4 members past what one archive may hold", "larger than 64 MB, too large for a ROM"};
  for (std::size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(SkipText(expected[n]), texts[n]);
}

}  // namespace
}  // namespace bramble
