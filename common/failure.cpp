#include "common/failure.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace bramble {

std::string_view MessageText(ErrorText text) {
  switch (text) {
    case ErrorText::FileNotFound:
      return "File not found";
    case ErrorText::PathNotFound:
      return "Path not found";
    case ErrorText::InputPastEndOfFile:
      return "Input past end of file";
    case ErrorText::PathFileAccessError:
      return "Path/File access error";
    case ErrorText::PermissionDenied:
      return "Permission denied";
    case ErrorText::DiskFull:
      return "Disk full";
    case ErrorText::TooManyFiles:
      return "Too many files";
    case ErrorText::BadRecordNumber:
      return "Bad record number";
    case ErrorText::OutOfMemory:
      return "Out of memory";
    case ErrorText::IllegalFunctionCall:
      return "Illegal function call";
  }
  return "Illegal function call";
}

ErrorText ErrorTextFromErrno(int error_number, FileOperation operation) {
  // A command interpreter that cannot be started: only lack of memory has a
  // text of its own, whatever else the system names.
  if (operation == FileOperation::Start) {
    return error_number == ENOMEM || error_number == EAGAIN ? ErrorText::OutOfMemory
                                                            : ErrorText::IllegalFunctionCall;
  }
  // The errors whose text does not depend on the operation.
  static constexpr struct {
    int error_number;
    ErrorText text;
  } kTexts[] = {
      {ENOENT, ErrorText::FileNotFound},
      {ENOTDIR, ErrorText::PathNotFound},
      {ENAMETOOLONG, ErrorText::PathNotFound},
      {ELOOP, ErrorText::PathNotFound},
      {EACCES, ErrorText::PathFileAccessError},
      {EISDIR, ErrorText::PathFileAccessError},
      {ETXTBSY, ErrorText::PathFileAccessError},
      {EBUSY, ErrorText::PathFileAccessError},
      {ENXIO, ErrorText::PathFileAccessError},  // a FIFO or device in place of a file
      {EPERM, ErrorText::PermissionDenied},
      {EROFS, ErrorText::PermissionDenied},
      {ENOSPC, ErrorText::DiskFull},
      {EDQUOT, ErrorText::DiskFull},
      {EFBIG, ErrorText::DiskFull},
      {EMFILE, ErrorText::TooManyFiles},
      {ENFILE, ErrorText::TooManyFiles},
      {ENOMEM, ErrorText::OutOfMemory},
  };
  for (const auto& [number, text] : kTexts) {
    if (number == error_number) return text;
  }
  switch (error_number) {
    case EAGAIN:
      // A file another program holds (a lease), as DOS reports a file that
      // is in use; for anything else the DOS texts have no word.
      return operation == FileOperation::Open || operation == FileOperation::OpenForWrite
                 ? ErrorText::PathFileAccessError
                 : ErrorText::IllegalFunctionCall;
    case EOVERFLOW:
    case EINVAL:
      return operation == FileOperation::Read || operation == FileOperation::Write
                 ? ErrorText::BadRecordNumber
                 : ErrorText::IllegalFunctionCall;
    case EBADF:
      // A write to a file that was opened for reading only.
      return operation == FileOperation::Write ? ErrorText::PathFileAccessError
                                               : ErrorText::IllegalFunctionCall;
    default:
      // EIO and everything else the DOS texts have no word for.
      return ErrorText::IllegalFunctionCall;
  }
}

// A segment:offset look for the code location, derived from the failure
// site's file name and line so that it stays the same for the same site.
void WriteFailureAddress(const std::source_location& where, char (&text)[kFailureAddressSize]) {
  std::string_view file = where.file_name();
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (const char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(hash & 0xFFFFu),
                static_cast<unsigned>(where.line() & 0xFFFFu));
}

namespace {

std::string AddressOf(const std::source_location& where) {
  char text[kFailureAddressSize];
  WriteFailureAddress(where, text);
  return text;
}

}  // namespace

Failure::Failure(ErrorText text, std::source_location where) : text_(text), address_(AddressOf(where)) {}

const char* Failure::what() const noexcept { return MessageText(text_).data(); }

void Fail(ErrorText text, std::source_location where) { throw Failure(text, where); }

void FailWithErrno(int error_number, FileOperation operation, std::source_location where) {
  throw Failure(ErrorTextFromErrno(error_number, operation), where);
}

std::string FailureLine(const Failure& failure, std::string_view module_name) {
  std::string name(module_name.substr(0, 8));
  name.resize(8, ' ');
  std::string line(MessageText(failure.text()));
  line += " in module ";
  line += name;
  line += " at address ";
  line += failure.address();
  return line;
}

void WriteFailureReport(ReportSink& sink, const Failure& failure, std::string_view module_name) {
  sink.LineEnd();
  sink.Write(FailureLine(failure, module_name));
  sink.LineEnd();
  sink.LineEnd();
  sink.Write("Hit any key to return to system");
  sink.Pause();
  sink.DiscardTypeAhead();
  sink.AwaitKey();
  sink.LineEnd();
}

}  // namespace bramble
