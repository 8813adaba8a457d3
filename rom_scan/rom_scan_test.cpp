/*
 * Checks ScanRoms end to end on real files: the tests write a tree under roms/, scan it, and
 * compare the result with paths and SHA1s worked out from the bytes written. ByPath turns a scan
 * into a map for that comparison, while ScanCounts tells whether files were read, reused or given
 * up on, which the scan itself does not show. To test rescans, an earlier result is passed back
 * in. Faults, slow folders and stops come from outside, through a FileSystem wrapped round the
 * real one or a ScanWatcher in the options. Each test makes its TempFrontEnd before it uses a
 * relative path.
 */
#include "rom_scan/rom_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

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
using testing::ByPath;
using testing::RandomBytes;
using testing::TempFrontEnd;
using testing::Write;
using testing::WriteZip;

TEST(ScanRoms, FilesZipsAndOddNamesUnderEveryFolder) {
  TempFrontEnd dir;
  const std::string odd = "roms/odd \x01\xFF\n name.rom";
  // The ROM texts are padded with dots to 16 bytes, which is kSmallestRom; a shorter text would be
  // too small to count as a ROM.
  Write("roms/a.rom", "first...........");
  Write("roms/deep/er/B.MX1", "second..........");
  Write("roms/notes.txt", "not a rom.......");
  Write(odd, "odd.............");
  Write("roms/bad.zip", "PK but not an archive");
  WriteZip(
      "roms/set/games.zip",
      {{"x.rom", "in zip.........."}, {"readme.txt", "no"}, {"sub/", ""}, {"sub/y.col", "coleco.........."}});
  // The walk asks whether an entry is a folder before it looks at the name, so this one is entered
  // and, being empty, adds no file. The dangling link below does pass the name test, but there is
  // no regular file behind it to take a status from.
  fs::create_directories("roms/folder.rom");  // a folder with a ROM's name
  fs::create_symlink("missing.rom", "roms/dangling.rom");
  ScanCounts counts;
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts);
  const std::map<std::string, std::vector<RomImage>> expected = {
      {"roms/a.rom", {{"", Sha1::Of("first...........")}}},
      {"roms/bad.zip", {}},
      {"roms/deep/er/B.MX1", {{"", Sha1::Of("second..........")}}},
      {odd, {{"", Sha1::Of("odd.............")}}},
      {"roms/set/games.zip",
       {{"sub/y.col", Sha1::Of("coleco.........."), 2}, {"x.rom", Sha1::Of("in zip.........."), 3}}},
  };
  // Members are sorted by name before the comparison, so the test does not depend on the order in
  // which an archive's images are stored.
  auto found = ByPath(scan);
  for (auto& [path, images] : found) {
    std::sort(images.begin(), images.end(),
              [](const RomImage& a, const RomImage& b) { return a.member < b.member; });
  }
  EXPECT_EQ(found, expected);
  // The five include bad.zip: an archive that yields no image still counts as read and stays in
  // the scan with an empty list, so a rescan can reuse it while its size and time agree.
  EXPECT_EQ(counts.hashed, 5u);
  EXPECT_EQ(counts.reused, 0u);
  // In byte order of the paths, each with its size.
  ASSERT_EQ(scan.size(), 5u);
  const std::vector<RomFile> files = scan.Files();
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                             [](const RomFile& a, const RomFile& b) { return a.path < b.path; }));
  // File 0 is roms/a.rom, first in path order, with its 16 bytes.
  EXPECT_EQ(scan.FileSize(0), 16u);
}

// When the root folder cannot be opened, ScanRoms returns an empty scan before any walk, and does
// not throw.
TEST(ScanRoms, MissingFolderHoldsNothing) {
  TempFrontEnd dir;
  EXPECT_TRUE(ScanRoms(PosixFileSystem(), kRomFolder, {}).empty());
}

TEST(ScanRoms, UnreadableFilesAreLeftOutAndTriedAgain) {
  TempFrontEnd dir;
  Write("roms/good.rom", "good............");
  // A file that opens but cannot be read (this process's own memory at
  // address 0), and, where permissions hold, one that cannot be opened.
  fs::create_symlink("/proc/self/mem", "roms/io-error.rom");
  // Root may read a file whatever its permission bits, so the locked file is made, and counted as
  // unreadable, only for other users.
  const bool permissions_hold = ::geteuid() != 0;
  if (permissions_hold) {
    Write("roms/locked.rom", "locked..........");
    fs::permissions("roms/locked.rom", fs::perms::none);
  }
  ScanCounts counts;
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts);
  EXPECT_EQ(ByPath(scan), (std::map<std::string, std::vector<RomImage>>{
                              {"roms/good.rom", {{"", Sha1::Of("good............")}}}}));
  EXPECT_EQ(counts.unreadable, permissions_hold ? 2u : 1u);
  ScanCounts again;
  // An unreadable file was never added to the first scan, so the second finds no earlier entry for
  // it and has to open it again. Only good.rom can be reused.
  ScanRoms(PosixFileSystem(), kRomFolder, scan, &again);
  EXPECT_EQ(again.unreadable, counts.unreadable);
  EXPECT_EQ(again.reused, 1u);
}

TEST(ScanRoms, OnlyFilesWhoseSizeOrTimeChangedAreReadAgain) {
  TempFrontEnd dir;
  Write("roms/a.rom", "one.............");
  Write("roms/b.rom", "two.............");
  WriteZip("roms/c.zip", {{"c.rom", "three..........."}});
  const RomScan first = ScanRoms(PosixFileSystem(), kRomFolder, {});

  ScanCounts unchanged;
  EXPECT_EQ(ScanRoms(PosixFileSystem(), kRomFolder, first, &unchanged), first);
  EXPECT_EQ(unchanged.hashed, 0u);
  EXPECT_EQ(unchanged.reused, 3u);

  // An earlier scan that says otherwise is believed while size and time
  // agree: that is what makes a rescan cheap.
  std::vector<RomFile> files = first.Files();
  // One flipped bit makes the recorded SHA1 of a.rom wrong while its size and time still match the
  // disk. Getting the wrong hash back unchanged proves that the file was not read.
  files[0].images[0].sha1[0] ^= 1;
  const RomScan stale(files);
  EXPECT_EQ(ScanRoms(PosixFileSystem(), kRomFolder, stale), stale);

  Write("roms/b.rom", "two!............");  // another size
  const auto a_time = fs::last_write_time("roms/a.rom");
  Write("roms/a.rom", "ONE.............");  // the same size, another time
  // The time is set explicitly, five seconds on, because two writes in quick succession could get
  // the same timestamp on a coarse clock, and a.rom would then be taken as unchanged.
  fs::last_write_time("roms/a.rom", a_time + std::chrono::seconds(5));
  fs::remove("roms/c.zip");
  ScanCounts changed;
  const RomScan second = ScanRoms(PosixFileSystem(), kRomFolder, stale, &changed);
  EXPECT_EQ(changed.hashed, 2u);
  // Of the three earlier files two were rewritten and c.zip was removed, so nothing is left to
  // reuse. The walk decides which files the new scan holds, so the earlier entry of c.zip is
  // dropped.
  EXPECT_EQ(changed.reused, 0u);
  EXPECT_EQ(ByPath(second), (std::map<std::string, std::vector<RomImage>>{
                                {"roms/a.rom", {{"", Sha1::Of("ONE.............")}}},
                                {"roms/b.rom", {{"", Sha1::Of("two!............")}}}}));
}

TEST(ScanRoms, OnlyRegularFilesOfOrdinaryFileSystemsAreRead) {
  TempFrontEnd dir;
  Write("roms/good.rom", "good............");
  fs::create_symlink("/proc/self/pagemap", "roms/pagemap.rom");
  fs::create_symlink("/proc/self/status", "roms/status.rom");
  fs::create_symlink("/sys/kernel/mm/transparent_hugepage/enabled", "roms/sys.rom");
  // Not every kernel offers this file. Where it is missing, the link dangles, has no status, and
  // is not counted as unreadable, hence two or three below.
  const bool sys_file = fs::is_regular_file("/sys/kernel/mm/transparent_hugepage/enabled");
  fs::create_symlink("/dev/zero", "roms/zero.rom");
  fs::create_symlink("/dev/tty", "roms/tty.zip");
  // Opening a FIFO for reading normally waits for a writer, so a scan that tried it could hang. It
  // is dropped by its status, as the two devices are, and so adds nothing to the unreadable count.
  ASSERT_EQ(::mkfifo("roms/fifo.rom", 0600), 0);
  ScanCounts counts;
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts);
  EXPECT_EQ(ByPath(scan), (std::map<std::string, std::vector<RomImage>>{
                              {"roms/good.rom", {{"", Sha1::Of("good............")}}}}));
  // The kernel's files are regular by their status: refused when opened.
  EXPECT_EQ(counts.unreadable, sys_file ? 3u : 2u);
}

// The names of a folder in their order, a sub-folder's with "/" after it:
// the paths come out in byte order, whatever the number of threads.
TEST(ScanRoms, ThreadsGiveTheSameScanInPathOrder) {
  TempFrontEnd dir;
  // The names turn on the bytes around "/": "-" is 0x2D, "." 0x2E, "/" 0x2F and "0" 0x30. So
  // a-b.rom, a.b/z.zip and a.rom come before a/b/c.rom, and a0.rom after a/x.rom. Sorting the
  // folder as plain "a" would put its files ahead of a-b.rom. The 0xFF name must come last, which
  // needs bytes compared as unsigned.
  std::vector<std::string> paths = {"roms/a.rom",     "roms/a/x.rom", "roms/a0.rom",   "roms/a-b.rom",
                                    "roms/a/b/c.rom", "roms/A.ROM",   "roms/\xFF.rom", "roms/a.b/z.zip"};
  for (int n = 0; n < 150; ++n)
    paths.push_back("roms/d" + std::to_string(n % 7) + "/" + std::to_string(n) + ".rom");
  for (std::size_t n = 0; n < paths.size(); ++n) {
    if (IsZipName(paths[n])) {
      WriteZip(paths[n], {{"in.rom", RandomBytes(3000, 99)}, {"two.mx1", "2..............."}});
    } else {
      // Each length is different (1000, 1037, 1074 and so on), so a result stored against the
      // wrong file by a worker would show up as a different scan.
      Write(paths[n], RandomBytes(1000 + n * 37, static_cast<unsigned>(n)));
    }
  }
  std::sort(paths.begin(), paths.end());
  ScanOptions one;
  one.threads = 1;
  const RomScan alone = ScanRoms(PosixFileSystem(), kRomFolder, {}, nullptr, one);
  std::vector<std::string> found;
  for (const RomFile& file : alone.Files()) found.push_back(file.path);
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
  Write("roms/a.rom", "alpha...........");
  Write("roms/sub/b.rom", RandomBytes(300000, 1));
  WriteZip("roms/sub/c.zip", {{"c.rom", "gamma..........."}, {"d.col", RandomBytes(200000, 2)}});
  const RomScan whole = ScanRoms(PosixFileSystem(), kRomFolder, {});
  ASSERT_EQ(whole.size(), 3u);
  // A first run without a fault counts the operations; the loop then repeats the scan once for
  // each of them, with that one failing.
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
    const std::vector<RomFile> whole_files = whole.Files();
    for (const RomFile& file : scan.Files()) {
      // The whole record must match the one from the undisturbed scan, so an archive that was cut
      // short by the fault may not appear with only some of its members.
      const auto same = std::find(whole_files.begin(), whole_files.end(), file);
      EXPECT_NE(same, whole_files.end()) << "operation " << n << ": " << file.path;
    }
    some_left_out |= scan.size() < whole.size();
    // This holds in one direction only: a folder that cannot be opened or listed is passed over
    // without being counted, so files can be missing while unreadable is 0.
    if (counts.unreadable > 0) {
      EXPECT_LT(scan.size(), whole.size()) << n;
    }
  }
  // Guards against a loop that passes because no fault ever reached the scan.
  EXPECT_TRUE(some_left_out);
}

// Keeps every progress report and stops the scan at a chosen point. Reports come on the thread
// that called ScanRoms, so the test can read `seen` afterwards without a lock.
class StoppingWatcher final : public ScanWatcher {
 public:
  // Stops once the files are being read, or at once; or throws.
  enum Stop { kWhenReading, kAtOnce, kThrows };
  explicit StoppingWatcher(Stop stop) : stop_(stop) {}
  bool KeepScanning(const ScanProgress& progress) override {
    // Stored before the decision, so the report that stopped the scan, or made it throw, is the
    // last one in `seen`.
    seen.push_back(progress);
    if (stop_ == kThrows) throw std::runtime_error("from the watcher");
    // For kWhenReading this is true through the walk and the status lookups, which both report
    // walking as true, and false at the first report from reading. For kAtOnce it is false from
    // the start.
    return stop_ == kWhenReading && progress.walking;
  }
  std::vector<ScanProgress> seen;

 private:
  Stop stop_;
};

TEST(ScanRoms, AWatcherStopsTheScanWithWhatIsKnown) {
  TempFrontEnd dir;
  // 24 files of 8 MiB make 192 MiB for a single thread, enough work for a report to arrive before
  // the last file is done. The first byte is changed for each file, so that no two share a SHA1.
  std::string bytes = RandomBytes(8 << 20, 3);
  for (int n = 0; n < 24; ++n) {
    bytes[0] = static_cast<char>(n);
    Write("roms/f" + std::to_string(n) + ".rom", bytes);
  }
  ScanOptions options;
  options.threads = 1;
  StoppingWatcher watcher(StoppingWatcher::kWhenReading);
  // The options hold a plain pointer, so the watcher has to outlive the scan.
  options.watcher = &watcher;
  ScanCounts counts;
  const RomScan scan = ScanRoms(PosixFileSystem(), kRomFolder, {}, &counts, options);
  ASSERT_FALSE(watcher.seen.empty());
  EXPECT_TRUE(counts.stopped);
  EXPECT_LT(scan.size(), 24u);
  // With no earlier scan to reuse, each file in the result must be one that was read in this run.
  EXPECT_EQ(counts.hashed, scan.size());
  const ScanProgress& last = watcher.seen.back();
  EXPECT_FALSE(last.walking);
  EXPECT_EQ(last.to_read, 24u);
  EXPECT_EQ(last.folder, "roms");
  EXPECT_GT(last.bytes, 0u);
  for (const RomFile& file : scan.Files()) {
    // A file that was being read when the stop came must not be kept with the hash of only its
    // first part.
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
    // The root is wrapped here and sub-folders in Slow::OpenFolder, so the delay applies at every
    // depth.
    return std::make_unique<Slow>(real().OpenFolder(path));
  }

 private:
  static FileSystem& real() { return PosixFileSystem(); }
  class Slow final : public Folder {
   public:
    explicit Slow(std::unique_ptr<Folder> real) : real_(std::move(real)) {}
    std::vector<Entry> Entries() override {
      // With 200 sub-folders and the root, the listings take at least 201 × 2 = 402 ms, while
      // reports come about every 50 ms, so the watcher is asked well before the walk ends.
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
  // Added after the earlier scan, so a scan that had run to its end would differ from `earlier`.
  Write("roms/new.rom", "new.............");
  StoppingWatcher watcher(StoppingWatcher::kAtOnce);
  ScanOptions options;
  options.watcher = &watcher;
  SlowFolders files;
  ScanCounts counts;
  // `earlier` is passed by value, so the scan takes a copy and the original is still there to
  // compare with.
  EXPECT_EQ(ScanRoms(files, kRomFolder, earlier, &counts, options), earlier);
  ASSERT_FALSE(watcher.seen.empty());
  EXPECT_TRUE(watcher.seen.back().walking);
  EXPECT_TRUE(counts.stopped);
  // A scan stopped this early reports every earlier file as reused, though none of them was
  // checked against the disk.
  EXPECT_EQ(counts.reused, earlier.size());
  EXPECT_EQ(counts.hashed, 0u);
}

// The version a scan file is sealed with follows from the endings looked for:
// a scan made for other endings is made again, never reused.

}  // namespace
}  // namespace bramble
