// Failures of both programs: the message texts, the one exception that carries
// them to main, and the standard failure report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace bramble {

// The message texts the two programs can meet, as the user reads them.
enum class ErrorText {
  FileNotFound,
  PathNotFound,
  InputPastEndOfFile,
  PathFileAccessError,
  PermissionDenied,
  DiskFull,
  TooManyFiles,
  BadRecordNumber,
  OutOfMemory,
  IllegalFunctionCall,
};

std::string_view MessageText(ErrorText text);

// What a file operation was doing when the system refused it; a few errno
// values read differently for a read than for a write.
enum class FileOperation {
  Open,
  OpenForWrite,
  Length,
  Read,
  Write,
  Close,
  Remove,
  Start,
  Flush,  // a file's or a directory's contents made durable
  Rename,
  Lock,    // a run's lock on its directory
  Status,  // which file a name stands for
};

// The one place where system error numbers become message texts. ENOENT is
// "File not found": whether it was a directory that is missing, on the way
// to a file or the one operated on, is the file layer's to tell (it fails
// with "Path not found" then).
ErrorText ErrorTextFromErrno(int error_number, FileOperation operation);

// The text of the code location `where` as the report shows it
// ("1A2B:0042"), written into `text` without allocating.
constexpr std::size_t kFailureAddressSize = 16;
void WriteFailureAddress(const std::source_location& where, char (&text)[kFailureAddressSize]);

// A failure on its way to main. `address` is the code location shown in the
// report: stable for the same failure site, different for different sites.
class Failure : public std::exception {
 public:
  Failure(ErrorText text, std::source_location where);
  ErrorText text() const { return text_; }
  const std::string& address() const { return address_; }
  const char* what() const noexcept override;

 private:
  ErrorText text_;
  std::string address_;
};

[[noreturn]] void Fail(ErrorText text, std::source_location where = std::source_location::current());

[[noreturn]] void FailWithErrno(int error_number, FileOperation operation,
                                std::source_location where = std::source_location::current());

// Where a program writes its failure report, and how it waits for the key.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void LineEnd() = 0;
  virtual void Pause() = 0;             // the short pause before the key wait
  virtual void DiscardTypeAhead() = 0;  // keys typed before the report
  virtual void AwaitKey() = 0;          // one key press; returns at once without a keyboard
};

// Writes the standard failure report for `failure` in program `module_name`
// ("UPDATE", "LAUNCHER"): line end; message " in module NAME____ at address X";
// line end; line end; "Hit any key to return to system"; pause; type-ahead
// discarded; one key; line end. The caller then closes its files and exits 0.
void WriteFailureReport(ReportSink& sink, const Failure& failure, std::string_view module_name);

// The report's second line, without line ends (handy for tests and logs).
std::string FailureLine(const Failure& failure, std::string_view module_name);

}  // namespace bramble
