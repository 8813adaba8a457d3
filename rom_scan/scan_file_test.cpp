#include "rom_scan/rom_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "rom_scan/cache_file.h"

namespace bramble {
namespace {

using testing::TempFrontEnd;

TEST(RomScanFile, RoundTripsAndRefusesEveryDamage) {
  TempFrontEnd dir;
  const std::vector<RomFile> files = {
      {"roms/\n\xFF.zip", 99, -5, {{"x.rom", Sha1::Of("x")}, {"y.mx2", Sha1::Of("y")}}},
      {"roms/a.rom", 16384, 1700000000123456789, {{"", Sha1::Of("a")}}},
      {"roms/empty.zip", 22, 0, {}},
  };
  const RomScan scan(files);
  const std::string bytes = EncodeRomScan(scan);
  EXPECT_EQ(DecodeRomScan(bytes), scan);
  // Out of order, or a path twice: the walk's merge would miss files of it.
  EXPECT_FALSE(DecodeRomScan(EncodeRomScan({files[1], files[0], files[2]})));
  EXPECT_FALSE(DecodeRomScan(EncodeRomScan({files[0], files[1], files[1]})));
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

TEST(RomScanFile, TheVersionFollowsTheEndings) {
  const std::vector<std::string_view> today(kRomExtensions.begin(), kRomExtensions.end());
  std::vector<std::vector<std::string_view>> others = {{}, {".rom"}};
  others.push_back(today);
  others.back().push_back(".dsk");
  others.push_back(today);
  others.back().pop_back();
  others.push_back(today);
  others.back()[1] = ".r1";
  const std::uint32_t version = ScanVersionFor(kScanLayout, today);
  EXPECT_EQ(version, kScanVersion);
  EXPECT_NE(ScanVersionFor(kScanLayout + 1, today), version);
  for (const auto& endings : others) {
    EXPECT_NE(ScanVersionFor(kScanLayout, endings), version) << endings.size();
    CacheWriter empty;
    empty.U32(0);
    EXPECT_FALSE(DecodeRomScan(SealCache("ROMSCAN", ScanVersionFor(kScanLayout, endings), empty.bytes())));
  }
  // And every ending of the table is one the scan looks for.
  for (const std::string_view ending : kRomExtensions) EXPECT_TRUE(IsRomName("x" + std::string(ending)));
}

// The ROM of each of `keys` games in order, or nothing, from what was found.

}  // namespace
}  // namespace bramble
