#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "rom_scan/rom_scan.h"
#include "rom_scan/testing/scan_fixture.h"

namespace bramble {
namespace {

using testing::ByPath;
using testing::TempFrontEnd;
using testing::Write;

std::string Folder(int n) { return "roms/f" + std::to_string(1000 + n); }

// More folders than the walk keeps open: the files of the first are looked
// up in their own folder, those of the rest (and of folders inside them) by
// their path from roms/. Both find, read and take again every file.
TEST(ScanRoms, FilesOfFoldersPastTheOpenOnesAreFoundAndReadAlike) {
  TempFrontEnd dir;
  constexpr int kFolders = 600;
  std::map<std::string, std::vector<RomImage>> expected;
  const auto put = [&](const std::string& path, const std::string& text) {
    const std::string bytes = text + std::string(kSmallestRom, '.');  // each a ROM by its size
    Write(path, bytes);
    expected[path] = {{"", Sha1::Of(bytes)}};
  };
  put("roms/top.rom", "top");
  for (int n = 0; n < kFolders; ++n) put(Folder(n) + "/game.rom", "game " + std::to_string(n));
  put(Folder(5) + "/inner/deep.rom", "deep early");
  put(Folder(kFolders - 1) + "/inner/deep.rom", "deep late");
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ScanOptions options;
    options.threads = threads;
    ScanCounts counts;
    const RomScan cold = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts, options);
    EXPECT_EQ(ByPath(cold), expected);
    EXPECT_EQ(counts.hashed, expected.size());

    // One file changed early and one late: only those two read again.
    put(Folder(3) + "/game.rom", "changed early, longer");
    put(Folder(kFolders - 2) + "/game.rom", "changed late, longer");
    const RomScan warm = ScanRoms(PosixFileSystem(), kRomFolder, cold, &counts, options);
    EXPECT_EQ(ByPath(warm), expected);
    EXPECT_EQ(counts.hashed, 2u);
    EXPECT_EQ(counts.reused, expected.size() - 2);
    EXPECT_EQ(counts.unreadable, 0u);
  }
}

}  // namespace
}  // namespace bramble
