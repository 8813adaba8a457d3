/*
 * Checks the path from a system error number to the report the user reads. The errno table is
 * tested by itself; FailureAt then supplies real thrown failures, whose text and address are
 * followed into FailureLine and into the steps that WriteFailureReport makes on a RecordingSink.
 */
#include "common/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/testing/recording_sink.h"

namespace bramble {
namespace {

using testing::RecordingSink;

// `path` is not passed to the function under test; it only makes a failed case easier to
// recognise.
struct ErrnoCase {
  int error_number;
  FileOperation operation;
  const char* path;  // what the operation was on, for the message
  ErrorText text;
};

// A missing directory on the way to a file is told apart by the file layer;
// its tests have those cases.
TEST(ErrorTextFromErrno, MapsSystemErrorsToTheMessageTexts) {
  // The same number can need different texts: EAGAIN is OutOfMemory for Start but
  // IllegalFunctionCall for Read, and ENOENT is FileNotFound except for Start. A new rule that
  // depends on the operation needs a case for each side.
  const std::vector<ErrnoCase> cases = {
      {ENOENT, FileOperation::Open, "system/loader.ini", ErrorText::FileNotFound},
      {ENOENT, FileOperation::Remove, "system/load.bin", ErrorText::FileNotFound},
      {ENOENT, FileOperation::OpenForWrite, "system/loader.ini", ErrorText::FileNotFound},
      {ENOTDIR, FileOperation::Open, "system/loader.ini", ErrorText::PathNotFound},
      {EACCES, FileOperation::OpenForWrite, "system/loader.ini", ErrorText::PathFileAccessError},
      {EISDIR, FileOperation::Open, "system", ErrorText::PathFileAccessError},
      {EBADF, FileOperation::Write, "system/loader.ini", ErrorText::PathFileAccessError},
      {EROFS, FileOperation::OpenForWrite, "system/loader.ini", ErrorText::PermissionDenied},
      {EPERM, FileOperation::Remove, "system/msx.bak", ErrorText::PermissionDenied},
      {ENOSPC, FileOperation::Write, "system/msx.bin", ErrorText::DiskFull},
      {EDQUOT, FileOperation::Write, "system/msx.bin", ErrorText::DiskFull},
      {EFBIG, FileOperation::Write, "system/msx.bin", ErrorText::DiskFull},
      {EMFILE, FileOperation::Open, "system/msx.bin", ErrorText::TooManyFiles},
      {ENFILE, FileOperation::Open, "system/msx.bin", ErrorText::TooManyFiles},
      {EINVAL, FileOperation::Read, "system/msx.bin", ErrorText::BadRecordNumber},
      {EOVERFLOW, FileOperation::Write, "system/msx.bin", ErrorText::BadRecordNumber},
      {ENOMEM, FileOperation::Open, "system/msx.bin", ErrorText::OutOfMemory},
      {EIO, FileOperation::Read, "system/msx.bin", ErrorText::IllegalFunctionCall},
      {EAGAIN, FileOperation::Read, "system/msx.bin", ErrorText::IllegalFunctionCall},
      {ENOMEM, FileOperation::Start, "/bin/sh", ErrorText::OutOfMemory},
      {EAGAIN, FileOperation::Start, "/bin/sh", ErrorText::OutOfMemory},
      {ENOENT, FileOperation::Start, "/bin/sh", ErrorText::IllegalFunctionCall},
      {EACCES, FileOperation::Start, "/bin/sh", ErrorText::IllegalFunctionCall},
      {E2BIG, FileOperation::Start, "/bin/sh", ErrorText::IllegalFunctionCall},
  };
  for (const ErrnoCase& c : cases) {
    // Compared as message texts, so that a mismatch prints words instead of enum values.
    EXPECT_EQ(MessageText(ErrorTextFromErrno(c.error_number, c.operation)), MessageText(c.text))
        << "errno " << c.error_number << " on " << c.path;
  }
}

// A failure thrown at one of two sites of this file.
Failure FailureAt(ErrorText text, int site) {
  try {
    // The two calls look alike but must stay on separate lines. Fail takes its location from a
    // default argument evaluated at the call, and the line number is what tells the two addresses
    // apart.
    if (site == 1) {
      Fail(text);
    } else {
      Fail(text);
    }
  } catch (const Failure& failure) {
    // Returned by value, as the caught object ends with the handler. Fail does not return, so this
    // is the function's only way out.
    return failure;
  }
}

TEST(FailureLine, NamesTextModulePaddedToEightAndAddress) {
  const Failure failure = FailureAt(ErrorText::DiskFull, 1);
  EXPECT_EQ(FailureLine(failure, "LAUNCHER"), "Disk full in module LAUNCHER at address " + failure.address());
  // "UPDATE" gets two blanks of padding, and the one before "at" makes three; "LAUNCHER" already
  // fills the eight. The address of the other failure can be used here because both come from site
  // 1.
  EXPECT_EQ(FailureLine(FailureAt(ErrorText::FileNotFound, 1), "UPDATE"),
            "File not found in module UPDATE   at address " + failure.address());
  EXPECT_FALSE(failure.address().empty());
  EXPECT_STREQ(failure.what(), "Disk full");
}

TEST(FailureLine, AddressIsStablePerSiteAndDiffersBetweenSites) {
  // Different texts from one site must give the same address, as it is made from file name and
  // line alone.
  EXPECT_EQ(FailureAt(ErrorText::DiskFull, 1).address(), FailureAt(ErrorText::FileNotFound, 1).address());
  // Both sites share the file name, so only the half after the colon differs.
  EXPECT_NE(FailureAt(ErrorText::DiskFull, 1).address(), FailureAt(ErrorText::DiskFull, 2).address());
}

TEST(WriteFailureReport, StepsInOrder) {
  const Failure failure = FailureAt(ErrorText::PathNotFound, 1);
  RecordingSink sink;
  WriteFailureReport(sink, failure, "LAUNCHER");
  // The whole sequence is compared because order matters: type-ahead is discarded after the pause
  // and before the key wait, so that an earlier key press cannot dismiss the report.
  const std::vector<std::string> expected = {
      "<line end>",
      "Path not found in module LAUNCHER at address " + failure.address(),
      "<line end>",
      "<line end>",
      "Hit any key to return to system",
      "<pause>",
      "<discard>",
      "<key>",
      "<line end>",
  };
  EXPECT_EQ(sink.steps, expected);
}

}  // namespace
}  // namespace bramble
