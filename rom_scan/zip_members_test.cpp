#include "rom_scan/rom_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/testing/faulty_file_system.h"
#include "common/testing/temp_front_end.h"
#include "rom_scan/testing/scan_fixture.h"
#include "rom_scan/testing/zip_fixture.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using testing::RandomBytes;
using testing::TempFrontEnd;
using testing::Write;
using testing::WriteZip;

std::string Le(std::uint64_t value, int size) { return testing::LittleEndian(value, size); }

// An archive of one stored member, `data`, and `entries` central-directory
// entries that all point at its local header, each under its own name.
std::string OneMemberManyEntries(const std::string& data, int entries) {
  const std::string first = "x0.rom";
  std::string zip = "PK\x03\x04" + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4);
  // libzip checks the member's CRC-32, so it is the right one.
  const std::uint32_t c = testing::Crc32(data);
  zip += Le(c, 4) + Le(data.size(), 4) + Le(data.size(), 4) + Le(first.size(), 2) + Le(0, 2) + first + data;
  const std::size_t directory_at = zip.size();
  for (int n = 0; n < entries; ++n) {
    const std::string name = "x" + std::to_string(n) + ".rom";
    zip += "PK\x01\x02" + Le(20, 2) + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(c, 4) +
           Le(data.size(), 4) + Le(data.size(), 4) + Le(name.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
           Le(0, 2) + Le(0, 4) + Le(0, 4) + name;
  }
  const std::size_t directory_size = zip.size() - directory_at;
  std::uint64_t count = static_cast<std::uint64_t>(entries);
  if (count > 0xFFFF) {  // zip64: the record of the large counts, and where it stands
    const std::size_t large_at = zip.size();
    zip += "PK\x06\x06" + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) + Le(count, 8) +
           Le(count, 8) + Le(directory_size, 8) + Le(directory_at, 8);
    zip += "PK\x06\x07" + Le(0, 4) + Le(large_at, 8) + Le(1, 4);
    count = 0xFFFF;
  }
  zip += "PK\x05\x06" + Le(0, 2) + Le(0, 2) + Le(count, 2) + Le(count, 2) + Le(directory_size, 4) +
         Le(directory_at, 4) + Le(0, 2);
  return zip;
}

std::uint64_t BytesReadFrom(const testing::FaultyFileSystem& files, const std::string& path) {
  std::uint64_t bytes = 0;
  for (const auto& event : files.log()) {
    if (event.operation == FileOperation::Read && event.path == path) bytes += event.size;
  }
  return bytes;
}

// Thousands of central-directory entries at one member: inflated once, each
// entry taking its digest, and those past the archive's budget left out.
TEST(ScanRoms, ManyEntriesAtOneMemberAreReadOnceAndCutAtTheBudget) {
  TempFrontEnd dir;
  const std::string data = RandomBytes(1 << 20, 5);
  Write("roms/hostile.zip", OneMemberManyEntries(data, 5000));
  testing::FaultyFileSystem files(PosixFileSystem());
  ScanCounts counts;
  const RomScan scan = ScanRoms(files, kRomFolder, {}, &counts);
  ASSERT_EQ(scan.size(), 1u);
  ASSERT_EQ(scan.ImageCount(0), 4096u);
  EXPECT_EQ(counts.left_out, 5000u - 4096u);
  const Sha1Digest digest = Sha1::Of(data);
  for (std::size_t n = 0; n < scan.ImageCount(0); ++n) {
    EXPECT_EQ(scan.Image(n),
              (RomImage{"x" + std::to_string(n) + ".rom", digest, static_cast<std::uint32_t>(n)}))
        << n;
  }
  // The member once, the small directory a few times over: nowhere near 4,096 members' worth.
  EXPECT_LT(BytesReadFrom(files, "roms/hostile.zip"), 4 * data.size());

  // A directory of more entries than any collection has: the archive is not opened at all.
  Write("roms/hostile.zip", OneMemberManyEntries("tiny", 70000));
  testing::FaultyFileSystem again(PosixFileSystem());
  const RomScan huge = ScanRoms(again, kRomFolder, {}, &counts);
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge.ImageCount(0), 0u);
  EXPECT_EQ(counts.left_out, 70000u);
  EXPECT_LT(BytesReadFrom(again, "roms/hostile.zip"), 2 * fs::file_size("roms/hostile.zip"));
}

TEST(ScanRoms, AnArchiveInflatesNoMoreThanItsBudget) {
  TempFrontEnd dir;
  std::map<std::string, std::string> members;
  for (int n = 0; n < 5; ++n) members["m" + std::to_string(n) + ".rom"] = RandomBytes(1 << 20, n);
  WriteZip("roms/big.zip", members);
  ScanOptions options;
  options.zip_bytes = 3u << 20;
  ScanCounts counts;
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts, options);
  ASSERT_EQ(scan.size(), 1u);
  EXPECT_EQ(scan.File(0).images, (std::vector<RomImage>{{"m0.rom", Sha1::Of(members["m0.rom"]), 0},
                                                        {"m1.rom", Sha1::Of(members["m1.rom"]), 1},
                                                        {"m2.rom", Sha1::Of(members["m2.rom"]), 2}}));
  EXPECT_EQ(counts.left_out, 2u);
  options.zip_members = 1;
  options.zip_bytes = 256u << 20;
  EXPECT_EQ(ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts, options).ImageCount(0), 1u);
  EXPECT_EQ(counts.left_out, 4u);
}

// Files that say one size and read on for ever, and files that are no files:
// none is read, and the scan ends.

}  // namespace
}  // namespace bramble
