#include "common/file_system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/testing/caught_failure.h"
#include "common/testing/disk_limit.h"
#include "common/testing/private_mount.h"
#include "common/testing/temp_front_end.h"

namespace bramble {
namespace {

using testing::CaughtFailure;
using testing::DiskLimit;
using testing::PrivateMountRun;
using testing::RunOverPrivateMount;
using testing::TempFrontEnd;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ReadString(File& file, std::uint64_t offset, std::size_t size) {
  std::string out(size, '\0');
  file.ReadAt(offset, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  return out;
}

// A text of `size` bytes that differs at every position worth checking.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + seed) % 251);
  return text;
}

// While it lives, the process may take only `bytes` more address space (its
// soft limit), so a mapping of more fails.
class AddressSpaceLeft {
 public:
  explicit AddressSpaceLeft(std::size_t bytes) {
    EXPECT_EQ(::getrlimit(RLIMIT_AS, &saved_), 0);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    struct rlimit limited = saved_;
    limited.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
  }
  ~AddressSpaceLeft() { ::setrlimit(RLIMIT_AS, &saved_); }
  AddressSpaceLeft(const AddressSpaceLeft&) = delete;
  AddressSpaceLeft& operator=(const AddressSpaceLeft&) = delete;

 private:
  struct rlimit saved_ {};
};

class FileSystemTest : public ::testing::Test {
 protected:
  TempFrontEnd front_end_;
  FileSystem& files_ = PosixFileSystem();
};

TEST_F(FileSystemTest, ReadWriteCreatesAnAbsentFileEmpty) {
  auto file = files_.Open("system/new.bin", OpenMode::ReadWrite);
  EXPECT_EQ(file->Length(), 0u);
  file->Close();
  EXPECT_TRUE(TempFrontEnd::Exists("system/new.bin"));
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/new.bin"), "");
}

TEST_F(FileSystemTest, ReadWriteKeepsExistingContents) {
  TempFrontEnd::WriteBytes("system/msx.bin", "keep me");
  auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
  EXPECT_EQ(file->Length(), 7u);
  EXPECT_EQ(ReadString(*file, 0, 7), "keep me");
}

// Small files go through system calls, large ones through the mapping, and
// a file that grows from one to the other must stay whole on the way.
TEST_F(FileSystemTest, WriteAppendAndGrowPastTheMappingSize) {
  const std::vector<std::size_t> piece_sizes = {115, 3000, 4096, 70000, 1u << 20, 1500000};
  std::string expected;
  {
    auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
    unsigned seed = 1;
    for (const std::size_t size : piece_sizes) {
      const std::string piece = Pattern(size, seed++);
      file->WriteAt(file->Length(), Bytes(piece));
      expected += piece;
      ASSERT_EQ(file->Length(), expected.size());
      EXPECT_EQ(ReadString(*file, expected.size() - size, size), piece);
      // Seen by a separate read of the file while it is still open.
      EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"), expected);
    }
    // Rewrite in the middle, across a page boundary, and read it back.
    const std::string patch = Pattern(10000, 99);
    file->WriteAt(4000, Bytes(patch));
    expected.replace(4000, patch.size(), patch);
    EXPECT_EQ(ReadString(*file, 0, expected.size()), expected);
    file->Close();
  }
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"), expected);
  auto again = files_.Open("system/msx.bin", OpenMode::Read);
  EXPECT_EQ(again->Length(), expected.size());
  EXPECT_EQ(ReadString(*again, 0, expected.size()), expected);
}

TEST_F(FileSystemTest, WriteBeyondTheEndFillsTheGapWithZeros) {
  auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
  file->WriteAt(10, Bytes("x"));
  file->Close();
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"), std::string(10, '\0') + "x");
}

TEST_F(FileSystemTest, ReplaceDiscardsOldContents) {
  TempFrontEnd::WriteBytes(kControlFilePath, "update 1\r\nmore\r\n");
  auto file = files_.Open(kControlFilePath, OpenMode::Replace);
  file->WriteAt(0, Bytes("loader\r\n"));
  file->Close();
  EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "loader\r\n");
}

TEST_F(FileSystemTest, ReplacedFileKeepsItsContentsUntilClosed) {
  TempFrontEnd::WriteBytes(kControlFilePath, "update 1\r\n");
  {
    auto file = files_.Open(kControlFilePath, OpenMode::Replace);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "update 1\r\n");
  }  // given up without a write, as when the write failed
  EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "update 1\r\n");
  auto file = files_.Open(kControlFilePath, OpenMode::Replace);
  file->Close();
  EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "");
}

TEST_F(FileSystemTest, ReadingPastTheEnd) {
  for (const std::size_t size : {10u, 200000u}) {  // not mapped, mapped
    const std::string contents = Pattern(size, 3);
    TempFrontEnd::WriteBytes("system/msx.bin", contents);
    auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
    EXPECT_EQ(CaughtFailure([&] { ReadString(*file, size - 5, 6); }).text(), ErrorText::InputPastEndOfFile);
    EXPECT_EQ(CaughtFailure([&] { ReadString(*file, size + 100, 1); }).text(), ErrorText::InputPastEndOfFile);
    std::vector<std::uint8_t> out(100);
    EXPECT_EQ(file->ReadSomeAt(size - 5, out), 5u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 5), contents.substr(size - 5));
    EXPECT_EQ(file->ReadSomeAt(size, out), 0u);
  }
}

struct OpenFailureCase {
  const char* name;
  std::function<void()> prepare;
  std::function<void(FileSystem&)> step;
  ErrorText text;
};

TEST_F(FileSystemTest, RefusalsCarryTheirMessageText) {
  const std::vector<OpenFailureCase> cases = {
      {"read missing file", [] {}, [](FileSystem& f) { f.Open("system/none.bin", OpenMode::Read); },
       ErrorText::FileNotFound},
      {"read missing file in the current directory", [] {},
       [](FileSystem& f) { f.Open("loader.ini", OpenMode::Read); }, ErrorText::FileNotFound},
      {"read in missing directory", [] {}, [](FileSystem& f) { f.Open("nowhere/x.bin", OpenMode::Read); },
       ErrorText::PathNotFound},
      {"replace in missing directory two deep", [] {},
       [](FileSystem& f) { f.Open("nowhere/deeper/loader.ini", OpenMode::Replace); },
       ErrorText::PathNotFound},
      {"create in missing directory", [] {},
       [](FileSystem& f) { f.Open("nowhere/x.bin", OpenMode::ReadWrite); }, ErrorText::PathNotFound},
      {"replace in missing directory", [] {},
       [](FileSystem& f) { f.Open("nowhere/x.bin", OpenMode::Replace); }, ErrorText::PathNotFound},
      {"path through a file", [] { TempFrontEnd::WriteBytes("plain", "x"); },
       [](FileSystem& f) { f.Open("plain/x.bin", OpenMode::ReadWrite); }, ErrorText::PathNotFound},
      {"remove missing file", [] {}, [](FileSystem& f) { f.Remove("system/load.bin"); },
       ErrorText::FileNotFound},
      {"remove in missing directory", [] {}, [](FileSystem& f) { f.Remove("nowhere/load.bin"); },
       ErrorText::PathNotFound},
      {"directory opened for reading", [] {}, [](FileSystem& f) { f.Open("system", OpenMode::Read); },
       ErrorText::PathFileAccessError},
      {"directory opened for both", [] {}, [](FileSystem& f) { f.Open("system", OpenMode::ReadWrite); },
       ErrorText::PathFileAccessError},
      {"directory replaced", [] {}, [](FileSystem& f) { f.Open("system", OpenMode::Replace); },
       ErrorText::PathFileAccessError},
      {"directory that holds a file removed", [] { TempFrontEnd::WriteBytes("update/held", "x"); },
       [](FileSystem& f) { f.Remove("update"); }, ErrorText::PathFileAccessError},
      {"write to a file opened for reading", [] { TempFrontEnd::WriteBytes("system/msx.bin", "x"); },
       [](FileSystem& f) { f.Open("system/msx.bin", OpenMode::Read)->WriteAt(0, Bytes("y")); },
       ErrorText::PathFileAccessError},
      // A FIFO without a writer would hold open() for ever; a device is no
      // file of ours either.
      {"FIFO read", [] { ::mkfifo("system/loader.ini", 0666); },
       [](FileSystem& f) { f.Open("system/loader.ini", OpenMode::Read); }, ErrorText::PathFileAccessError},
      {"FIFO opened for both", [] { ::mkfifo("system/msx.bak", 0666); },
       [](FileSystem& f) { f.Open("system/msx.bak", OpenMode::ReadWrite); }, ErrorText::PathFileAccessError},
      {"FIFO replaced", [] { ::mkfifo("system/roms.bin", 0666); },
       [](FileSystem& f) { f.Open("system/roms.bin", OpenMode::Replace); }, ErrorText::PathFileAccessError},
      {"device", [] { std::filesystem::create_symlink("/dev/null", "system/load.bin"); },
       [](FileSystem& f) { f.Open("system/load.bin", OpenMode::ReadWrite); }, ErrorText::PathFileAccessError},
      {"lock of a missing directory", [] {}, [](FileSystem& f) { f.TryLockDirectory("nowhere"); },
       ErrorText::PathNotFound},
      {"flush of a missing directory", [] {}, [](FileSystem& f) { f.FlushDirectory("nowhere"); },
       ErrorText::PathNotFound},
      {"flush of a missing directory inside one", [] {},
       [](FileSystem& f) { f.FlushDirectory("system/nowhere"); }, ErrorText::PathNotFound},
      {"rename over a read-only file",
       [] {
         TempFrontEnd::WriteBytes("system/msx.srt", "new");
         TempFrontEnd::WriteBytes("system/kept.bin", "old");
         ::chmod("system/kept.bin", 0444);
       },
       [](FileSystem& f) {
         // Root may write anything; the refusal is then the rename's own.
         if (::geteuid() == 0) Fail(ErrorText::PathFileAccessError);
         f.Rename("system/msx.srt", "system/kept.bin");
       },
       ErrorText::PathFileAccessError},
  };
  for (const OpenFailureCase& c : cases) {
    c.prepare();
    EXPECT_EQ(MessageText(CaughtFailure([&] { c.step(files_); }).text()), MessageText(c.text)) << c.name;
  }
  EXPECT_FALSE(TempFrontEnd::Exists("system/none.bin")) << "a read must not create the file";
}

// An empty directory in a file's place goes as the file would.
TEST_F(FileSystemTest, RemoveTakesAnEmptyDirectoryInAFilesPlace) {
  ASSERT_TRUE(std::filesystem::create_directory("system/msx.srt"));
  files_.Remove("system/msx.srt");
  EXPECT_FALSE(std::filesystem::exists("system/msx.srt"));
}

std::string ViewString(File& file, std::uint64_t offset, std::vector<std::uint8_t>& buffer) {
  file.ReadAt(offset, buffer);
  return {reinterpret_cast<const char*>(buffer.data()), buffer.size()};
}

// Record n of `records` as a string, read in a touch.
std::string RecordString(const MappedRecords& records, std::uint64_t n) {
  return records.Touch(
      [&] { return std::string(reinterpret_cast<const char*>(records.Record(n)), records.record_size()); });
}

// Bytes the file system holds for the file, reserved ones included.
std::uint64_t AllocatedBytes(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

// A mapped file and a small one, not mapped, read alike: each read shows the
// file as written so far, and so do its mapped records.
TEST_F(FileSystemTest, ReadsOfAMappedAndOfAnUnmappedFile) {
  struct Case {
    std::size_t size;
    bool mapped;
  };
  for (const Case c : {Case{300, false}, Case{300000, true}}) {
    const std::string contents = Pattern(c.size, 7);
    TempFrontEnd::WriteBytes("system/msx.bin", contents);
    auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
    std::vector<std::uint8_t> buffer(115);
    const auto records = files_.MapRecords("system/msx.bin", 115);
    EXPECT_EQ(records->count(), c.size / 115);
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{115}, c.size / 115 * 115 - 115}) {
      EXPECT_EQ(ViewString(*file, offset, buffer), contents.substr(offset, 115))
          << c.size << " at " << offset;
      EXPECT_EQ(RecordString(*records, offset / 115 + 1), contents.substr(offset, 115));
    }
    // A write shows in the next read of the same bytes, and in the mapping.
    file->WriteAt(115, Bytes(std::string(115, 'w')));
    EXPECT_EQ(ViewString(*file, 115, buffer), std::string(115, 'w')) << c.size;
    EXPECT_EQ(RecordString(*records, 2), std::string(115, 'w')) << c.size;
    EXPECT_EQ(CaughtFailure([&] { file->ReadAt(c.size - 114, buffer); }).text(),
              ErrorText::InputPastEndOfFile);
    EXPECT_EQ(CaughtFailure([&] { file->ReadAt(c.size + 1000, buffer); }).text(),
              ErrorText::InputPastEndOfFile);
  }
}

// Reads while a file grows record by record from nothing, past the size
// where it is first mapped and past the first mapping: every record written
// so far is there, and nothing beyond the last; the mapped records, told
// of the growth, show each record as it comes, past their first mapping too.
TEST_F(FileSystemTest, ReadsAndMappedRecordsAcrossTheGrowthOfAFile) {
  constexpr std::size_t kRecord = 115;
  constexpr std::size_t kRecords = 12000;  // 1.38 MB
  auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
  const auto records = files_.MapRecords("system/msx.bin", kRecord);
  ASSERT_EQ(records->count(), 0u);
  std::vector<std::uint8_t> buffer(kRecord);
  const auto record = [](std::size_t n) { return Pattern(kRecord, static_cast<unsigned>(n)); };
  for (std::size_t n = 1; n <= kRecords; ++n) {
    file->WriteAt((n - 1) * kRecord, Bytes(record(n)));
    records->Reach(n);
    ASSERT_EQ(ViewString(*file, (n - 1) * kRecord, buffer), record(n)) << n;
    ASSERT_EQ(RecordString(*records, n), record(n)) << n;
    if (n % 997 == 0) {
      for (std::size_t k = 1; k <= n; k += 331) {
        ASSERT_EQ(ViewString(*file, (k - 1) * kRecord, buffer), record(k));
        ASSERT_EQ(RecordString(*records, k), record(k));
      }
      EXPECT_EQ(file->Length(), n * kRecord);
    }
    ASSERT_EQ(CaughtFailure([&] { file->ReadAt(n * kRecord, buffer); }).text(), ErrorText::InputPastEndOfFile)
        << n;
  }
  file->Close();
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin").size(), kRecords * kRecord);
}

// Appends reserve the disk's blocks ahead in steps, while the file's length
// is always what was written; the blocks beyond it are given back when the
// file is flushed (so what is on the disk ends where the file does) or
// closed, and also when it is given up after a failure.
TEST_F(FileSystemTest, GrowthReservesAheadAndGivesTheRestBackAtClose) {
  enum class End { Closed, GivenUp, Flushed };
  for (const End end : {End::Closed, End::GivenUp, End::Flushed}) {
    const char* const name = end == End::Closed ? "closed" : end == End::GivenUp ? "given up" : "flushed";
    std::filesystem::remove("system/msx.bin");
    auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
    const std::string record = Pattern(115, 5);
    const auto append = [&](std::size_t from, std::size_t to) {
      std::uint64_t most_ahead = 0;
      for (std::size_t n = from; n <= to; ++n) {
        file->WriteAt((n - 1) * 115, Bytes(record));
        EXPECT_EQ(std::filesystem::file_size("system/msx.bin"), n * 115);
        most_ahead = std::max(most_ahead, AllocatedBytes("system/msx.bin") -
                                              std::min(AllocatedBytes("system/msx.bin"), n * 115));
      }
      return most_ahead;
    };
    EXPECT_GE(append(1, 3000), 32u << 10) << "no blocks reserved ahead";
    switch (end) {
      case End::Closed:
        file->Close();
        break;
      case End::GivenUp:
        file.reset();
        break;
      case End::Flushed:
        file->Flush();
        break;
    }
    EXPECT_EQ(std::filesystem::file_size("system/msx.bin"), 3000u * 115) << name;
    EXPECT_LT(AllocatedBytes("system/msx.bin"), 3000u * 115 + 16384) << name;
    if (end == End::Flushed) {
      // The file grows on in steps after its flush, and gives them back at close.
      EXPECT_GE(append(3001, 4000), 32u << 10) << "no blocks reserved ahead after the flush";
      file->Close();
      EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin").size(), 4000u * 115);
      EXPECT_LT(AllocatedBytes("system/msx.bin"), 4000u * 115 + 16384) << "closed after the flush";
    }
  }
}

// A file told the length it is about to be written to (a copy) reserves
// that room at once and no more, so its writes reserve nothing ahead and
// nothing is left over. (Where the room is not there: the test below.)
TEST_F(FileSystemTest, AFileToldItsLengthReservesThatRoomAtOnce) {
  constexpr std::uint64_t kRecords = 3000;
  {
    auto file = files_.Open("system/msx.bak", OpenMode::ReadWrite);
    file->ExpectLength(kRecords * 115);
    EXPECT_EQ(std::filesystem::file_size("system/msx.bak"), 0u);
    EXPECT_GE(AllocatedBytes("system/msx.bak"), kRecords * 115) << "the room is reserved at the hint";
    const std::string record = Pattern(115, 3);
    for (std::uint64_t n = 1; n <= kRecords; ++n) file->WriteAt((n - 1) * 115, Bytes(record));
    EXPECT_LT(AllocatedBytes("system/msx.bak"), kRecords * 115 + 16384) << "the writes reserved more ahead";
    file->Close();
  }
  EXPECT_EQ(std::filesystem::file_size("system/msx.bak"), kRecords * 115);
}

// The disk runs out in the middle of a step: the write that needs the room
// fails with "Disk full", the file keeps every whole record written before it
// and nothing of the one that failed, and is as long as what was written.
TEST_F(FileSystemTest, DiskFullInTheMiddleOfAStepFailsTheWriteThatNeedsTheRoom) {
  constexpr std::uint64_t kRoom = 100000;  // inside the second step of 64 KB
  const std::uint64_t fitting = kRoom / 115;
  std::string expected;
  {
    auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
    DiskLimit disk(kRoom);
    for (std::uint64_t n = 1; n <= fitting; ++n) {
      const std::string record = Pattern(115, static_cast<unsigned>(n));
      file->WriteAt((n - 1) * 115, Bytes(record));
      expected += record;
    }
    EXPECT_EQ(
        MessageText(CaughtFailure([&] { file->WriteAt(fitting * 115, Bytes(Pattern(115, 0))); }).text()),
        MessageText(ErrorText::DiskFull));
    EXPECT_EQ(file->Length(), fitting * 115);
    std::vector<std::uint8_t> buffer(115);
    EXPECT_EQ(ViewString(*file, (fitting - 1) * 115, buffer), expected.substr((fitting - 1) * 115));
    // Rewriting a record inside the file needs no room and still works.
    file->WriteAt(0, Bytes(Pattern(115, 1)));
    file->Close();
  }
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"), expected);
}

// A real disk that fills: a small memory file system, mounted where only a
// child process sees it (so the test needs the right to mount; it is skipped
// without). The step ahead does not fit long before the disk is full; the
// room each write needs still does, so the file fills the disk nearly to the
// last block before the write that needs more fails with "Disk full". The
// same when the file was told a length that does not fit: the hint does not
// fail, the write that needs the room does.
TEST_F(FileSystemTest, DiskFullOnARealFileSystemInTheMiddleOfAStep) {
  constexpr std::uint64_t kDisk = 200u << 10;  // the step from 128 KB to 256 KB does not fit
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "told a length of 300 KB" : "growing in steps");
    const PrivateMountRun run = RunOverPrivateMount("system", "size=" + std::to_string(kDisk), [&] {
      std::uint64_t written = 0;
      int outcome = 1;  // 0: "Disk full" with the file as written
      try {
        auto file = PosixFileSystem().Open("system/msx.bin", OpenMode::ReadWrite);
        const std::string record = Pattern(115, 9);
        try {
          if (told) file->ExpectLength(300u << 10);
          for (;;) {
            file->WriteAt(written, Bytes(record));
            written += 115;
          }
        } catch (const Failure& failure) {
          const bool whole =
              file->Length() == written && std::filesystem::file_size("system/msx.bin") == written;
          outcome = failure.text() == ErrorText::DiskFull && whole ? 0 : 2;
        }
        file->Close();
      } catch (...) {
        outcome = 3;
      }
      return std::to_string(outcome) + " " + std::to_string(written);
    });
    if (!run.mounted) GTEST_SKIP() << "no right to mount a file system here";
    std::uint64_t outcome = 99;
    std::uint64_t written = 0;
    std::istringstream(run.text) >> outcome >> written;
    EXPECT_EQ(outcome, 0u) << "1: no failure, 2: wrong failure or a file longer than written, 3: other";
    EXPECT_GT(written, kDisk - (16u << 10)) << "the disk was given up before it was full";
    EXPECT_LE(written, kDisk);
  }
}

// Another program cuts the mapped file short: the pages past its new end
// are gone, and touching them raises SIGBUS. The read and the write fail
// with their texts instead, and the process goes on.
TEST_F(FileSystemTest, MappedFileCutShortFailsInsteadOfRaisingSigbus) {
  constexpr std::size_t kSize = 200000;  // mapped
  TempFrontEnd::WriteBytes("system/msx.bin", Pattern(kSize, 5));
  auto file = files_.Open("system/msx.bin", OpenMode::ReadWrite);
  EXPECT_EQ(ReadString(*file, 0, 4), Pattern(kSize, 5).substr(0, 4));
  ASSERT_EQ(::truncate("system/msx.bin", 100), 0);
  EXPECT_EQ(CaughtFailure([&] { ReadString(*file, 150000, 115); }).text(), ErrorText::InputPastEndOfFile);
  EXPECT_EQ(CaughtFailure([&] { file->WriteAt(150000, Bytes(std::string(115, 'w'))); }).text(),
            ErrorText::DiskFull);
  // Caught each time: every failure drops the mapping, the next access maps
  // the file anew and meets the cut again, and the handler is still there.
  EXPECT_EQ(CaughtFailure([&] { ReadString(*file, 190000, 115); }).text(), ErrorText::InputPastEndOfFile);
  EXPECT_EQ(ReadString(*file, 0, 4), Pattern(kSize, 5).substr(0, 4)) << "the part still there reads";
}

// A SIGBUS at an address of no file of the layer (here a mapping made
// beside it, cut short) goes on to the handler that was there before the
// layer's, in a fresh process, where the layer's comes second.
TEST_F(FileSystemTest, SigbusOfNoMappedFileGoesOnToTheHandlerFromBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::size_t kSize = 200000;  // mapped
  TempFrontEnd::WriteBytes("system/msx.bin", Pattern(kSize, 5));
  TempFrontEnd::WriteBytes("other.bin", Pattern(kSize, 7));
  EXPECT_EXIT(
      {
        struct sigaction before {};
        before.sa_sigaction = [](int, siginfo_t*, void*) { ::_exit(42); };
        sigemptyset(&before.sa_mask);
        before.sa_flags = SA_SIGINFO;
        ::sigaction(SIGBUS, &before, nullptr);
        // The layer's handler, installed by a first touch of a mapping.
        const auto records = files_.MapRecords("system/msx.bin", 115);
        if (RecordString(*records, 1) != Pattern(kSize, 5).substr(0, 115)) ::_exit(2);
        const int other = ::open("other.bin", O_RDWR);
        void* bytes = ::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, other, 0);
        if (bytes == MAP_FAILED || ::ftruncate(other, 0) != 0) ::_exit(3);
        const volatile std::uint8_t touched = static_cast<const std::uint8_t*>(bytes)[150000];
        (void)touched;
        ::_exit(1);
      },
      ::testing::ExitedWithCode(42), "");
}

// The bytes of a write lie in mapped records that another program cut
// short (the sort's copy written back, say): a write of them, by calls,
// fails as a read of them would, into a new file and into one mapped
// already, and whatever it put past the new file's end is gone again.
TEST_F(FileSystemTest, WriteOfBytesFromALostPageFailsAsAReadOfThem) {
  constexpr std::size_t kSize = 200000;
  TempFrontEnd::WriteBytes("system/msx.srt", Pattern(kSize, 3));
  TempFrontEnd::WriteBytes("system/msx.bin", Pattern(kSize, 4));
  const auto records = files_.MapRecords("system/msx.srt", 100);
  ASSERT_EQ(::truncate("system/msx.srt", 4096), 0);
  const auto write_all = [&](File& file) {
    records->Touch([&] {
      file.WriteAt(0, std::span<const std::uint8_t>(records->Record(1), kSize));
      return true;
    });
  };
  auto copy = files_.Open("system/msx.srn", OpenMode::CreateNew);
  EXPECT_EQ(CaughtFailure([&] { write_all(*copy); }).text(), ErrorText::InputPastEndOfFile);
  EXPECT_EQ(copy->Length(), 0u);
  auto database = files_.Open("system/msx.bin", OpenMode::ReadWrite);
  EXPECT_EQ(ReadString(*database, 0, 4), Pattern(kSize, 4).substr(0, 4)) << "mapped by its read";
  EXPECT_EQ(CaughtFailure([&] { write_all(*database); }).text(), ErrorText::InputPastEndOfFile);
  EXPECT_EQ(database->Length(), kSize);
}

// The same cut met in a touch of mapped records, where no call is made: a
// record looked at, a record written. The touch stops at the lost page, with
// nothing after it run (so nothing acts on what lay there), and fails as a
// read does, or with "Disk full" for the write; the records still there are
// touched as before, and so are they after a failure in a touch inside
// another one.
TEST_F(FileSystemTest, TouchesOfMappedRecordsCutShortFailInsteadOfRaisingSigbus) {
  constexpr std::size_t kSize = 200000;
  constexpr std::uint64_t kRecord = 100;
  const std::string contents = Pattern(kSize, 3);
  TempFrontEnd::WriteBytes("system/msx.bin", contents);
  const auto records = files_.MapRecords("system/msx.bin", kRecord);
  ASSERT_EQ(records->count(), kSize / kRecord);
  ASSERT_EQ(RecordString(*records, 1), contents.substr(0, kRecord));
  ASSERT_EQ(::truncate("system/msx.bin", 4096), 0);

  int after = 0;
  const auto look = [&](std::uint64_t n) {
    return records->Touch([&] {
      const volatile std::uint8_t byte = records->Record(n)[0];
      ++after;
      return static_cast<int>(byte);
    });
  };
  EXPECT_EQ(CaughtFailure([&] { look(1500); }).text(), ErrorText::InputPastEndOfFile);
  EXPECT_EQ(after, 0) << "nothing after the touch of the lost page ran";
  EXPECT_EQ(look(2), static_cast<std::uint8_t>(contents[kRecord])) << "the records still there";
  const std::string written(kRecord, 'w');
  EXPECT_EQ(CaughtFailure([&] {
              records->Touch([&] {
                records->WriteRecord(1800, reinterpret_cast<const std::uint8_t*>(written.data()));
                return true;
              });
            }).text(),
            ErrorText::DiskFull);
  records->Touch([&] {
    records->WriteRecord(3, reinterpret_cast<const std::uint8_t*>(written.data()));
    return true;
  });
  // A touch of the lost page inside another touch fails the inner one; the
  // outer goes on.
  const std::string outer = records->Touch([&] {
    const Failure inner = CaughtFailure([&] { look(1900); });
    return inner.text() == ErrorText::InputPastEndOfFile ? RecordString(*records, 3) : std::string();
  });
  EXPECT_EQ(outer, written);
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"),
            contents.substr(0, 2 * kRecord) + written + contents.substr(3 * kRecord, 4096 - 3 * kRecord));
}

// Files that cannot be mapped (no address space left for it) are read and
// written with calls; their records cannot be mapped either, which fails
// with "Out of memory". A record file opened after them is mapped.
TEST_F(FileSystemTest, FilesThatCannotBeMappedAreReadWithCalls) {
  const std::string contents = Pattern(200000, 4);
  std::vector<std::uint8_t> buffer(115);
  TempFrontEnd::WriteBytes("system/unmapped", contents);
  {
    const AddressSpaceLeft left(256u << 10);
    auto file = files_.Open("system/unmapped", OpenMode::ReadWrite);
    EXPECT_EQ(ViewString(*file, 1000, buffer), contents.substr(1000, 115)) << "read without a mapping";
    file->WriteAt(2300, Bytes(std::string(115, 'w')));
    EXPECT_EQ(ViewString(*file, 2300, buffer), std::string(115, 'w'));
    EXPECT_EQ(CaughtFailure([&] { files_.MapRecords("system/unmapped", 115); }).text(),
              ErrorText::OutOfMemory);
    file->Close();
  }
  EXPECT_EQ(RecordString(*files_.MapRecords("system/unmapped", 115), 21), std::string(115, 'w'));
}

TEST_F(FileSystemTest, FlushKeepsWhatWasWrittenAndCutsAReplacedFile) {
  TempFrontEnd::WriteBytes("system/loader.ini", "update 1\r\nmore\r\n");
  auto replaced = files_.Open("system/loader.ini", OpenMode::Replace);
  replaced->WriteAt(0, Bytes("loader\r\n"));
  replaced->Flush();
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/loader.ini"), "loader\r\n") << "whole once flushed";
  replaced->Close();
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/loader.ini"), "loader\r\n");

  const std::string contents = Pattern(200000, 9);
  auto mapped = files_.Open("system/msx.bin", OpenMode::ReadWrite);
  mapped->WriteAt(0, Bytes(contents));
  mapped->Flush();
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"), contents);
  mapped->Close();
  files_.FlushDirectory("system");
}

TEST_F(FileSystemTest, RenameReplacesTheFileKeepingItsPermissions) {
  TempFrontEnd::WriteBytes("system/msx.bin", "old");
  ASSERT_EQ(::chmod("system/msx.bin", 0640), 0);
  TempFrontEnd::WriteBytes("system/msx.srt", "new");
  files_.Rename("system/msx.srt", "system/msx.bin");
  EXPECT_FALSE(TempFrontEnd::Exists("system/msx.srt"));
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"), "new");
  struct stat info {};
  ASSERT_EQ(::stat("system/msx.bin", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileSystemTest, SameFileTellsLinksFromCopies) {
  TempFrontEnd::WriteBytes("system/msx.bin", "games");
  TempFrontEnd::WriteBytes("system/copy.bin", "games");
  std::filesystem::create_symlink("msx.bin", "system/msx.bak");
  std::filesystem::create_hard_link("system/msx.bin", "system/hard.bin");
  EXPECT_TRUE(files_.SameFile("system/msx.bin", "system/msx.bak"));
  EXPECT_TRUE(files_.SameFile("system/msx.bak", "system/msx.bin"));
  EXPECT_TRUE(files_.SameFile("system/msx.bin", "system/hard.bin"));
  EXPECT_FALSE(files_.SameFile("system/msx.bin", "system/copy.bin"));
  EXPECT_FALSE(files_.SameFile("system/msx.bin", "system/none.bin"));
  EXPECT_FALSE(files_.SameFile("system/none.bin", "system/none.bin")) << "no file is no file";
}

// The lock is the directory's: a second hold of it is refused until the
// first is given up, and it goes with the process that held it.
TEST_F(FileSystemTest, DirectoryLockIsHeldByOneRunAtATime) {
  auto held = files_.TryLockDirectory("system");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(files_.TryLockDirectory("system"), nullptr);
  EXPECT_NE(files_.TryLockDirectory("update"), nullptr) << "another directory, another lock";
  held.reset();
  EXPECT_NE(files_.TryLockDirectory("system"), nullptr);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = PosixFileSystem().TryLockDirectory("system");
    ::_exit(lock == nullptr ? 2 : 0);  // ends holding it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(files_.TryLockDirectory("system"), nullptr) << "no stale lock after its process ended";
}

TEST_F(FileSystemTest, RemoveDeletesTheFile) {
  TempFrontEnd::WriteBytes("system/load.bin", "cache");
  files_.Remove("system/load.bin");
  EXPECT_FALSE(TempFrontEnd::Exists("system/load.bin"));
}

}  // namespace
}  // namespace bramble
