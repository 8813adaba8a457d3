#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
  };
  for (const OpenFailureCase& c : cases) {
    c.prepare();
    EXPECT_EQ(MessageText(FailureTextOf([&] { c.step(files_); })), MessageText(c.text)) << c.name;
  }
  EXPECT_FALSE(TempFrontEnd::Exists("system/none.bin")) << "a read must not create the file";
}

TEST_F(FileSystemTest, RemoveDeletesTheFile) {
  TempFrontEnd::WriteBytes("system/load.bin", "cache");
  files_.Remove("system/load.bin");
  EXPECT_FALSE(TempFrontEnd::Exists("system/load.bin"));
}

}  // namespace
}  // namespace bramble
