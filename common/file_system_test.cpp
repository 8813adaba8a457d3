#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/testing/temp_front_end.h"

namespace bramble {
namespace {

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

ErrorText FailureTextOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure.text();
  }
  ADD_FAILURE() << "the step did not fail";
  return ErrorText::IllegalFunctionCall;
}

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
    EXPECT_EQ(FailureTextOf([&] { ReadString(*file, size - 5, 6); }), ErrorText::InputPastEndOfFile);
    EXPECT_EQ(FailureTextOf([&] { ReadString(*file, size + 100, 1); }), ErrorText::InputPastEndOfFile);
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
       [](FileSystem& f) { f.Open("nowhere/deeper/loader.ini", OpenMode::Replace); }, ErrorText::PathNotFound},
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
      {"directory removed", [] {}, [](FileSystem& f) { f.Remove("update"); }, ErrorText::PathFileAccessError},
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
    EXPECT_EQ(MessageText(FailureTextOf([&] { c.step(files_); })), MessageText(c.text)) << c.name;
  }
  EXPECT_FALSE(TempFrontEnd::Exists("system/none.bin")) << "a read must not create the file";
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
  EXPECT_EQ(FailureTextOf([&] { ReadString(*file, 150000, 115); }), ErrorText::InputPastEndOfFile);
  EXPECT_EQ(FailureTextOf([&] { file->WriteAt(150000, Bytes(std::string(115, 'w'))); }), ErrorText::DiskFull);
  // Caught again: the first jump out of the handler left it in place.
  EXPECT_EQ(FailureTextOf([&] { ReadString(*file, 190000, 115); }), ErrorText::InputPastEndOfFile);
  EXPECT_EQ(ReadString(*file, 0, 4), Pattern(kSize, 5).substr(0, 4)) << "the part still there reads";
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
