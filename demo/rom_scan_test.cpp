#include "demo/rom_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/testing/faulty_file_system.h"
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
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts);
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
  EXPECT_TRUE(ScanRoms(PosixFileSystem(), kRomFolder, {}).empty());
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
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts);
  EXPECT_EQ(ByPath(scan),
            (std::map<std::string, std::vector<RomImage>>{{"roms/good.rom", {{"", Sha1::Of("good")}}}}));
  EXPECT_EQ(counts.unreadable, permissions_hold ? 2u : 1u);
  ScanCounts again;
  ScanRoms(PosixFileSystem(), kRomFolder, scan, &again);
  EXPECT_EQ(again.unreadable, counts.unreadable);
  EXPECT_EQ(again.reused, 1u);
}

TEST(ScanRoms, OnlyFilesWhoseSizeOrTimeChangedAreReadAgain) {
  TempFrontEnd dir;
  Write("roms/a.rom", "one");
  Write("roms/b.rom", "two");
  WriteZip("roms/c.zip", {{"c.rom", "three"}});
  const RomScan first = ScanRoms(PosixFileSystem(), kRomFolder, {});

  ScanCounts unchanged;
  EXPECT_EQ(ScanRoms(PosixFileSystem(), kRomFolder, first, &unchanged), first);
  EXPECT_EQ(unchanged.hashed, 0u);
  EXPECT_EQ(unchanged.reused, 3u);

  // An earlier scan that says otherwise is believed while size and time
  // agree: that is what makes a rescan cheap.
  RomScan stale = first;
  stale[0].images[0].sha1[0] ^= 1;
  EXPECT_EQ(ScanRoms(PosixFileSystem(), kRomFolder, stale), stale);

  Write("roms/b.rom", "two!");  // another size
  const auto a_time = fs::last_write_time("roms/a.rom");
  Write("roms/a.rom", "ONE");  // the same size, another time
  fs::last_write_time("roms/a.rom", a_time + std::chrono::seconds(5));
  fs::remove("roms/c.zip");
  ScanCounts changed;
  const RomScan second = ScanRoms(PosixFileSystem(), kRomFolder, stale, &changed);
  EXPECT_EQ(changed.hashed, 2u);
  EXPECT_EQ(changed.reused, 0u);
  EXPECT_EQ(ByPath(second),
            (std::map<std::string, std::vector<RomImage>>{{"roms/a.rom", {{"", Sha1::Of("ONE")}}},
                                                          {"roms/b.rom", {{"", Sha1::Of("two!")}}}}));
}

TEST(RomScanFile, RoundTripsAndRefusesEveryDamage) {
  TempFrontEnd dir;
  const RomScan scan = {
      {"roms/\n\xFF.zip", 99, -5, {{"x.rom", Sha1::Of("x")}, {"y.mx2", Sha1::Of("y")}}},
      {"roms/a.rom", 16384, 1700000000123456789, {{"", Sha1::Of("a")}}},
      {"roms/empty.zip", 22, 0, {}},
  };
  const std::string bytes = EncodeRomScan(scan);
  EXPECT_EQ(DecodeRomScan(bytes), scan);
  // Out of order, or a path twice: the walk's merge would miss files of it.
  EXPECT_FALSE(DecodeRomScan(EncodeRomScan({scan[1], scan[0], scan[2]})));
  EXPECT_FALSE(DecodeRomScan(EncodeRomScan({scan[0], scan[1], scan[1]})));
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

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string Le(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// An archive of one stored member, `data`, and `entries` central-directory
// entries that all point at its local header, each under its own name.
std::string OneMemberManyEntries(const std::string& data, int entries) {
  const std::string first = "x0.rom";
  std::string zip = "PK\x03\x04" + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4);
  // libzip checks the member's CRC-32, so it is the right one.
  std::uint32_t c = 0xFFFFFFFF;
  for (const char byte : data) {
    c ^= static_cast<std::uint8_t>(byte);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  c ^= 0xFFFFFFFF;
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
  ASSERT_EQ(scan[0].images.size(), 4096u);
  EXPECT_EQ(counts.left_out, 5000u - 4096u);
  const Sha1Digest digest = Sha1::Of(data);
  for (std::size_t n = 0; n < scan[0].images.size(); ++n) {
    EXPECT_EQ(scan[0].images[n], (RomImage{"x" + std::to_string(n) + ".rom", digest})) << n;
  }
  // The member once, the small directory a few times over: nowhere near 4,096 members' worth.
  EXPECT_LT(BytesReadFrom(files, "roms/hostile.zip"), 4 * data.size());

  // A directory of more entries than any collection has: the archive is not opened at all.
  Write("roms/hostile.zip", OneMemberManyEntries("tiny", 70000));
  testing::FaultyFileSystem again(PosixFileSystem());
  const RomScan huge = ScanRoms(again, kRomFolder, {}, &counts);
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_TRUE(huge[0].images.empty());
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
  EXPECT_EQ(scan[0].images, (std::vector<RomImage>{{"m0.rom", Sha1::Of(members["m0.rom"])},
                                                   {"m1.rom", Sha1::Of(members["m1.rom"])},
                                                   {"m2.rom", Sha1::Of(members["m2.rom"])}}));
  EXPECT_EQ(counts.left_out, 2u);
  options.zip_members = 1;
  options.zip_bytes = 256u << 20;
  EXPECT_EQ(ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts, options)[0].images.size(), 1u);
  EXPECT_EQ(counts.left_out, 4u);
}

// Files that say one size and read on for ever, and files that are no files:
// none is read, and the scan ends.
TEST(ScanRoms, OnlyRegularFilesOfOrdinaryFileSystemsAreRead) {
  TempFrontEnd dir;
  Write("roms/good.rom", "good");
  fs::create_symlink("/proc/self/pagemap", "roms/pagemap.rom");
  fs::create_symlink("/proc/self/status", "roms/status.rom");
  fs::create_symlink("/sys/kernel/mm/transparent_hugepage/enabled", "roms/sys.rom");
  const bool sys_file = fs::is_regular_file("/sys/kernel/mm/transparent_hugepage/enabled");
  fs::create_symlink("/dev/zero", "roms/zero.rom");
  fs::create_symlink("/dev/tty", "roms/tty.zip");
  ASSERT_EQ(::mkfifo("roms/fifo.rom", 0600), 0);
  ScanCounts counts;
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts);
  EXPECT_EQ(ByPath(scan),
            (std::map<std::string, std::vector<RomImage>>{{"roms/good.rom", {{"", Sha1::Of("good")}}}}));
  // The kernel's files are regular by their status: refused when opened.
  EXPECT_EQ(counts.unreadable, sys_file ? 3u : 2u);
}

// The names of a folder in their order, a sub-folder's with "/" after it:
// the paths come out in byte order, whatever the number of threads.
TEST(ScanRoms, ThreadsGiveTheSameScanInPathOrder) {
  TempFrontEnd dir;
  std::vector<std::string> paths = {"roms/a.rom",     "roms/a/x.rom", "roms/a0.rom",   "roms/a-b.rom",
                                    "roms/a/b/c.rom", "roms/A.ROM",   "roms/\xFF.rom", "roms/a.b/z.zip"};
  for (int n = 0; n < 150; ++n)
    paths.push_back("roms/d" + std::to_string(n % 7) + "/" + std::to_string(n) + ".rom");
  for (std::size_t n = 0; n < paths.size(); ++n) {
    if (IsZipName(paths[n])) {
      WriteZip(paths[n], {{"in.rom", RandomBytes(3000, 99)}, {"two.mx1", "2"}});
    } else {
      Write(paths[n], RandomBytes(1000 + n * 37, static_cast<unsigned>(n)));
    }
  }
  std::sort(paths.begin(), paths.end());
  ScanOptions one;
  one.threads = 1;
  const RomScan alone = ScanRoms(PosixFileSystem(), kRomFolder, {}, nullptr, one);
  std::vector<std::string> found;
  for (const RomFile& file : alone) found.push_back(file.path);
  EXPECT_EQ(found, paths);
  for (const unsigned threads : {2u, 8u, 0u}) {
    ScanOptions many;
    many.threads = threads;
    EXPECT_EQ(ScanRoms(PosixFileSystem(), kRomFolder, {}, nullptr, many), alone) << threads;
  }
}

// A fault at any one operation of the scan's file system: the scan ends, and
// what it holds is right; a file it could not read is left out.
TEST(ScanRoms, AFaultAtAnyOperationLeavesOutOnlyWhatItHit) {
  TempFrontEnd dir;
  Write("roms/a.rom", "alpha");
  Write("roms/sub/b.rom", RandomBytes(300000, 1));
  WriteZip("roms/sub/c.zip", {{"c.rom", "gamma"}, {"d.col", RandomBytes(200000, 2)}});
  const RomScan whole = ScanRoms(PosixFileSystem(), kRomFolder, {});
  ASSERT_EQ(whole.size(), 3u);
  testing::FaultyFileSystem counting(PosixFileSystem());
  ScanRoms(counting, kRomFolder, {});
  ASSERT_GT(counting.operations(), 10u);
  bool some_left_out = false;
  for (std::uint64_t n = 1; n <= counting.operations(); ++n) {
    testing::FaultyFileSystem files(PosixFileSystem());
    files.FailAt(n, EIO);
    ScanCounts counts;
    RomScan scan;
    ASSERT_NO_THROW(scan = ScanRoms(files, kRomFolder, {}, &counts)) << n;
    for (const RomFile& file : scan) {
      const auto same = std::find(whole.begin(), whole.end(), file);
      EXPECT_NE(same, whole.end()) << "operation " << n << ": " << file.path;
    }
    some_left_out |= scan.size() < whole.size();
    if (counts.unreadable > 0) {
      EXPECT_LT(scan.size(), whole.size()) << n;
    }
  }
  EXPECT_TRUE(some_left_out);
}

class StoppingWatcher final : public ScanWatcher {
 public:
  // Stops once the files are being read, or at once; or throws.
  enum Stop { kWhenReading, kAtOnce, kThrows };
  explicit StoppingWatcher(Stop stop) : stop_(stop) {}
  bool KeepScanning(const ScanProgress& progress) override {
    seen.push_back(progress);
    if (stop_ == kThrows) throw std::runtime_error("from the watcher");
    return stop_ == kWhenReading && progress.walking;
  }
  std::vector<ScanProgress> seen;

 private:
  Stop stop_;
};

TEST(ScanRoms, AWatcherStopsTheScanWithWhatIsKnown) {
  TempFrontEnd dir;
  std::string bytes = RandomBytes(8 << 20, 3);
  for (int n = 0; n < 24; ++n) {
    bytes[0] = static_cast<char>(n);
    Write("roms/f" + std::to_string(n) + ".rom", bytes);
  }
  ScanOptions options;
  options.threads = 1;
  StoppingWatcher watcher(StoppingWatcher::kWhenReading);
  options.watcher = &watcher;
  ScanCounts counts;
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts, options);
  ASSERT_FALSE(watcher.seen.empty());
  EXPECT_TRUE(counts.stopped);
  EXPECT_LT(scan.size(), 24u);
  EXPECT_EQ(counts.hashed, scan.size());
  const ScanProgress& last = watcher.seen.back();
  EXPECT_FALSE(last.walking);
  EXPECT_EQ(last.to_read, 24u);
  EXPECT_EQ(last.folder, "roms");
  EXPECT_GT(last.bytes, 0u);
  for (const RomFile& file : scan) {
    EXPECT_EQ(file.images[0].sha1, Sha1::Of(TempFrontEnd::ReadBytes(file.path))) << file.path;
  }
  // What the watcher throws ends the scan, its threads waited for.
  StoppingWatcher thrower(StoppingWatcher::kThrows);
  options.watcher = &thrower;
  EXPECT_THROW(ScanRoms(PosixFileSystem(), kRomFolder, {}, nullptr, options), std::runtime_error);
}

// The real file system with folders that take a while to list.
class SlowFolders final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    return real().Open(path, mode);
  }
  std::unique_ptr<MappedRecords> MapRecords(const std::string& path, std::size_t record_size) override {
    return real().MapRecords(path, record_size);
  }
  void Remove(const std::string& path) override { real().Remove(path); }
  void Rename(const std::string& from, const std::string& to) override { real().Rename(from, to); }
  EntryKind EntryAt(const std::string& path) override { return real().EntryAt(path); }
  void FlushDirectory(const std::string& path) override { real().FlushDirectory(path); }
  bool SameFile(const std::string& first, const std::string& second) override {
    return real().SameFile(first, second);
  }
  std::unique_ptr<DirectoryLock> TryLockDirectory(const std::string& path,
                                                  const std::string& lock_file) override {
    return real().TryLockDirectory(path, lock_file);
  }
  std::unique_ptr<Folder> OpenFolder(const std::string& path) override {
    return std::make_unique<Slow>(real().OpenFolder(path));
  }

 private:
  static FileSystem& real() { return PosixFileSystem(); }
  class Slow final : public Folder {
   public:
    explicit Slow(std::unique_ptr<Folder> real) : real_(std::move(real)) {}
    std::vector<Entry> Entries() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return real_->Entries();
    }
    std::optional<EntryStatus> Status(const std::string& name) override { return real_->Status(name); }
    std::unique_ptr<Folder> OpenFolder(const std::string& name) override {
      return std::make_unique<Slow>(real_->OpenFolder(name));
    }
    std::unique_ptr<File> OpenToRead(const std::string& path) override { return real_->OpenToRead(path); }

   private:
    std::unique_ptr<Folder> real_;
  };
};

// Stopped while the folders are looked through: nothing is known yet but
// the earlier scan, which stands as it was.
TEST(ScanRoms, AScanStoppedInTheWalkIsTheEarlierOne) {
  TempFrontEnd dir;
  for (int n = 0; n < 200; ++n) Write("roms/f" + std::to_string(n) + "/a.rom", std::to_string(n));
  const RomScan earlier = ScanRoms(PosixFileSystem(), kRomFolder, {});
  Write("roms/new.rom", "new");
  StoppingWatcher watcher(StoppingWatcher::kAtOnce);
  ScanOptions options;
  options.watcher = &watcher;
  SlowFolders files;
  ScanCounts counts;
  EXPECT_EQ(ScanRoms(files, kRomFolder, earlier, &counts, options), earlier);
  ASSERT_FALSE(watcher.seen.empty());
  EXPECT_TRUE(watcher.seen.back().walking);
  EXPECT_TRUE(counts.stopped);
  EXPECT_EQ(counts.reused, earlier.size());
  EXPECT_EQ(counts.hashed, 0u);
}

// The version a scan file is sealed with follows from the endings looked for:
// a scan made for other endings is made again, never reused.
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
  EXPECT_EQ(Dense(found, keys.size()), expected);
  EXPECT_EQ(found.unknown, unknown);
  EXPECT_FALSE(first.scan_cache_used);
  EXPECT_FALSE(first.loaded_list_used);
  EXPECT_EQ(first.counts.hashed, 4u);

  OwnedGamesReport second;
  const OwnedGames again = FindOwnedGames(PosixFileSystem(), keys, &second);
  EXPECT_EQ(Dense(again, keys.size()), expected);
  EXPECT_EQ(again.unknown, unknown);
  EXPECT_TRUE(second.scan_cache_used);
  EXPECT_TRUE(second.loaded_list_used);
  EXPECT_EQ(second.counts.hashed, 0u);

  // Another database: the loaded list was made for the old one.
  const std::vector<std::string> sorted = {keys[3], keys[2], keys[1], keys[0]};
  OwnedGamesReport other;
  EXPECT_EQ(Dense(FindOwnedGames(PosixFileSystem(), sorted, &other), sorted.size()),
            (std::vector<std::optional<OwnedRom>>{expected[3], expected[2], expected[1], expected[0]}));
  EXPECT_FALSE(other.loaded_list_used);

  // The latest scan damaged: the one before stands in, and is checked in turn.
  Write("roms/c.rom", "gamma");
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
  Write("roms/a.rom", "alpha");
  const std::vector<std::string> keys = Keys({Sha1Hex(Sha1::Of("alpha"))});
  const std::vector<std::optional<OwnedRom>> expected = {OwnedRom{"roms/a.rom", ""}};
  ASSERT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys), keys.size()), expected);
  const std::string scan_bytes = TempFrontEnd::ReadBytes(kRomsCachePath);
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
    TempFrontEnd::WriteBytes(kLoadCachePath, SealCache("LOADLIST", 2, list.bytes()));
    OwnedGamesReport report;
    EXPECT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys, &report), keys.size()), expected);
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
    TempFrontEnd::WriteBytes(kLoadCachePath, SealCache("LOADLIST", 2, unknown.bytes()));
    OwnedGamesReport second;
    const OwnedGames found = FindOwnedGames(PosixFileSystem(), keys, &second);
    EXPECT_EQ(Dense(found, keys.size()), expected);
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
      TempFrontEnd::WriteBytes(kLoadCachePath, SealCache("LOADLIST", 2, fair.bytes()));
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
  EXPECT_EQ(Dense(FindOwnedGames(PosixFileSystem(), keys), keys.size()), before);
  // The same database, a ROM more: the list of the scan before does not hold.
  Write("roms/a.rom", "alpha");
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
