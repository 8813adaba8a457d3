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

// The layout field by field, as the scans of earlier starts wrote it: read
// as it stands and written back byte for byte, each folder held once however
// its files are spread among those of the folders inside it.
TEST(RomScanFile, ReadsTheLayoutFieldByField) {
  const std::vector<RomFile> files = {
      {"roms/a.rom", 16, 7, {{"", Sha1::Of("a")}}},
      {"roms/a/b/x.rom", 32, -1, {}, SkipReason::kTooSmall},
      {"roms/a/c.zip", 64, 9, {{"in/c.rom", Sha1::Of("c"), 3}, {"in/c.rom", Sha1::Of("d"), 4}}},
      {"roms/a/d.zip", 5, 0, {}, SkipReason::kOverBudget, 7},
      {"roms/b.rom", 20, 1, {{"", Sha1::Of("b")}}},
  };
  CacheWriter writer;
  writer.U32(static_cast<std::uint32_t>(files.size()));
  for (const RomFile& file : files) {
    writer.Text(file.path);
    writer.U64(file.size);
    writer.U64(static_cast<std::uint64_t>(file.mtime_ns));
    writer.U8(static_cast<std::uint8_t>(file.skipped));
    writer.U32(file.left_out);
    writer.U32(static_cast<std::uint32_t>(file.images.size()));
    for (const RomImage& image : file.images) {
      writer.Text(image.member);
      writer.Raw(DigestText(image.sha1));
      writer.U32(image.index);
    }
  }
  const std::string bytes = SealCache("ROMSCAN", kScanVersion, writer.bytes());
  const std::optional<RomScan> scan = DecodeRomScan(bytes);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->Files(), files);
  EXPECT_EQ(EncodeRomScan(*scan), bytes);
  EXPECT_EQ(scan->folder_count(), 3u);  // roms, roms/a/b, roms/a
  EXPECT_EQ(scan->Folder(3), "roms/a");
  EXPECT_EQ(scan->Name(3), "d.zip");
  EXPECT_EQ(scan->FileOf(2), 2u);
  EXPECT_EQ(scan->Member(2), "in/c.rom");
  EXPECT_EQ(scan->ArchiveIndex(2), 4u);
  EXPECT_EQ(scan->FileOf(3), 4u);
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
