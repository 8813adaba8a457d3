// Where the launcher's failure report goes: the terminal it was started on.
#pragma once

#include <cstdio>
#include <string_view>
#include <unistd.h>

#include "common/failure.h"

namespace bramble {

// Writes to `screen` and takes the key from `keyboard`. Without a terminal
// on `keyboard` (a pipe, /dev/null) there is no key to wait for, and the
// key wait ends at once.
class TerminalReportSink final : public ReportSink {
 public:
  explicit TerminalReportSink(std::FILE* screen = stdout, int keyboard = STDIN_FILENO)
      : screen_(screen), keyboard_(keyboard) {}

  void Write(std::string_view text) override;
  void LineEnd() override;
  void Pause() override;
  void DiscardTypeAhead() override;
  void AwaitKey() override;

 private:
  std::FILE* screen_;
  int keyboard_;
};

}  // namespace bramble
