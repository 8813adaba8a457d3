#include "common/control_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/failure.h"
#include "common/testing/faulty_file_system.h"
#include "common/testing/temp_front_end.h"

namespace bramble {
namespace {

using testing::FaultyFileSystem;
using testing::TempFrontEnd;
using namespace std::string_literals;

struct LineCase {
  // Becomes part of the test's name through the generator at the end of the suite, so it must be
  // unique and made of letters, digits or underscores.
  const char* name;
  std::string bytes;
  std::string word;
};

// GoogleTest finds this by argument-dependent look-up; without it a failing case would be shown as
// a dump of the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ReadControlWordTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadControlWordTest, TakesTheFirstLineByTheTextRule) {
  TempFrontEnd front_end;
  TempFrontEnd::WriteBytes(kControlFilePath, GetParam().bytes);
  EXPECT_EQ(ReadControlWord(PosixFileSystem()), GetParam().word);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), GetParam().bytes) << "reading changed the file";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadControlWordTest,
    ::testing::Values(
        LineCase{"CrLf", "loader\r\n", "loader"}, LineCase{"NoLineEnd", "loader", "loader"},
        LineCase{"CrAlone", "msx\rjunk", "msx"},
        LineCase{"MoreLinesAfterTheFirst", "loader\r\nmsx\r\nexit\r\n", "loader"},
        LineCase{"LeadingNulSkipped", "\0msx\r\n"s, "msx"},
        LineCase{"NulsInsideSkipped", "up\0date\0 2\0\r\n"s, "update 2"}, LineCase{"OnlyNuls", "\0\0\0"s, ""},
        LineCase{"CtrlZEndsTheLine", "exit\x1Aloader\r\n", "exit"}, LineCase{"CtrlZAfterNul", "\0\x1A"s, ""},
        LineCase{"LfAloneStaysInTheWord", "loader\nmsx", "loader\nmsx"},
        LineCase{"LfThenCrStaysInTheWord", "loader\n\rmsx\r\n", "loader\n\rmsx"},
        LineCase{"OnlyTheCrRightAfterTheLfIsTaken", "a\n\r\rb", "a\n\r"},
        LineCase{"NulBetweenLfAndCrIsNotThere", "a\n\0\rb\r\n"s, "a\n\rb"},
        LineCase{"CrLfCrLf", "\r\nloader\r\n", ""}, LineCase{"LeadingBlankKept", " loader\r\n", " loader"},
        LineCase{"CaseKept", "LOADER\r\n", "LOADER"}, LineCase{"HighBytesKept", "\x80\xFF\r\n", "\x80\xFF"}),
    [](const ::testing::TestParamInfo<LineCase>& param_info) { return std::string(param_info.param.name); });

// The bytes around a chunk boundary of the reader: the LF-then-CR rule and
// the line end must hold wherever the boundary falls.
TEST(ReadControlWord, RuleHoldsAcrossReadChunks) {
  TempFrontEnd front_end;
  // The paddings put the critical bytes on both sides of likely chunk sizes. With 254, the LF is
  // at offset 255 and the CR at 256; with 1021, the CR of "msx\r" is at 1024. With 4094, the "b"
  // is at offset 8191, so a limit on the line's length must not count skipped NULs.
  for (const std::size_t padding : {0u, 1u, 254u, 255u, 509u, 510u, 511u, 1021u, 1022u, 4093u, 4094u}) {
    const std::string nuls(padding, '\0');
    TempFrontEnd::WriteBytes(kControlFilePath, nuls + "a\n\r" + nuls + "b\r\nc");
    EXPECT_EQ(ReadControlWord(PosixFileSystem()), "a\n\rb") << "padding " << padding;
    TempFrontEnd::WriteBytes(kControlFilePath, nuls + "msx\r" + nuls + "\n");
    EXPECT_EQ(ReadControlWord(PosixFileSystem()), "msx") << "padding " << padding;
  }
}

TEST(ReadControlWord, EmptyFileOrLeadingCtrlZIsInputPastEndOfFile) {
  TempFrontEnd front_end;
  // An empty word is not the same as no input: a leading NUL or CR gives "" in the cases above,
  // and only these files fail.
  for (const std::string& bytes : {""s, "\x1A"s, "\x1Aloader\r\n"s}) {
    TempFrontEnd::WriteBytes(kControlFilePath, bytes);
    try {
      ReadControlWord(PosixFileSystem());
      // Reached only when the call returns. ADD_FAILURE does not stop the test, so the remaining
      // inputs are still tried.
      ADD_FAILURE() << "no failure for " << ::testing::PrintToString(bytes);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), ErrorText::InputPastEndOfFile);
    }
  }
}

TEST(ReadControlWord, MissingFileOrDirectory) {
  TempFrontEnd front_end;
  try {
    ReadControlWord(PosixFileSystem());
    ADD_FAILURE() << "read an absent file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), ErrorText::FileNotFound);
  }
  EXPECT_FALSE(TempFrontEnd::Exists(kControlFilePath)) << "reading must not create the file";
  // remove() throws on a directory that is not empty, so this step also relies on the read above
  // having left nothing behind.
  std::filesystem::remove("system");
  try {
    ReadControlWord(PosixFileSystem());
    ADD_FAILURE() << "read without a system directory";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), ErrorText::PathNotFound);
  }
}

// A huge first line must not be read whole: the reader stops early and the
// result still matches no command word.
TEST(ReadControlWord, HugeLineIsNotReadWhole) {
  TempFrontEnd front_end;
  const std::string huge(8u << 20, 'x');
  for (const std::string& bytes : {huge, "loader\r\n" + huge}) {
    TempFrontEnd::WriteBytes(kControlFilePath, bytes);
    FaultyFileSystem files(PosixFileSystem());
    const std::string word = ReadControlWord(files);
    // The reader may cut the 8 MiB line at a length of its own choosing, but what it returns must
    // be over 256 bytes, too long to pass for a command.
    EXPECT_TRUE(word == "loader" || word.size() > 256) << word.size();
    EXPECT_LE(word.size(), 4096u);
    std::uint64_t asked = 0;
    for (const auto& event : files.log()) {
      if (event.operation == FileOperation::Read) asked += event.size;
    }
    EXPECT_LE(asked, 4096u) << "read far beyond the first line";
  }
}

TEST(WriteControlWord, LeavesExactlyTheWordAndCrLf) {
  TempFrontEnd front_end;
  WriteControlWord(PosixFileSystem(), "loader");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "loader\r\n");
  // These 36 bytes are replaced by 8; a write that did not shorten the file would leave 28 old
  // bytes after the new line.
  TempFrontEnd::WriteBytes(kControlFilePath, "update 1\r\nsome longer old contents\r\n");
  WriteControlWord(PosixFileSystem(), "loader");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "loader\r\n");
  EXPECT_EQ(ReadControlWord(PosixFileSystem()), "loader");
}

TEST(WriteControlWord, RefusedWriteReportsItsText) {
  struct Case {
    int error_number;
    ErrorText text;
  };
  for (const Case& c : {Case{EACCES, ErrorText::PathFileAccessError}, Case{ENOSPC, ErrorText::DiskFull},
                        Case{EROFS, ErrorText::PermissionDenied}}) {
    // Made anew for each errno, so that no case depends on what the one before left on disk.
    TempFrontEnd front_end;
    TempFrontEnd::WriteBytes(kControlFilePath, "msx\r\n");
    FaultyFileSystem files(PosixFileSystem());
    files.FailWritesTo(kControlFilePath, c.error_number);
    try {
      WriteControlWord(files, "loader");
      ADD_FAILURE() << "write went through for errno " << c.error_number;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), c.text) << "errno " << c.error_number;
    }
    // The old word has to survive a refused write, so emptying the file ahead of the refused step
    // would show up here.
    EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "msx\r\n");
  }
}

// POSIX reports ENOENT for a missing directory too, and ErrorTextFromErrno turns that into
// FileNotFound; the text expected here needs the directory to be told apart first.
TEST(WriteControlWord, MissingSystemDirectoryIsPathNotFound) {
  TempFrontEnd front_end;
  std::filesystem::remove("system");
  try {
    WriteControlWord(PosixFileSystem(), "loader");
    ADD_FAILURE() << "wrote without a system directory";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), ErrorText::PathNotFound);
  }
}

}  // namespace
}  // namespace bramble
