// Where the launcher's failure report goes: the terminal it was started on.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "common/failure.h"
#include "common/termination_signals.h"

namespace bramble {

// Writes to `screen` and takes the key from `keyboard`. From the pause on,
// the keyboard is in raw mode without echo and without keyboard signals
// (Ctrl-C and Ctrl-\ are keys like any other), and the key wait takes one
// whole key, the rest of an escape sequence included. SIGTERM, SIGHUP or any
// other signal that would end the launcher ends the wait as a key would;
// the terminal's modes come back on every way out, a signal that dumps core
// included.
// Without a terminal on `keyboard` (a pipe, /dev/null) there is no key to
// wait for, and the key wait ends at once.
class TerminalReportSink final : public ReportSink {
 public:
  explicit TerminalReportSink(std::FILE* screen = stdout, int keyboard = STDIN_FILENO)
      : screen_(screen), keyboard_(keyboard) {}
  ~TerminalReportSink() override;
  TerminalReportSink(const TerminalReportSink&) = delete;
  TerminalReportSink& operator=(const TerminalReportSink&) = delete;

  void Write(std::string_view text) override;
  void LineEnd() override;
  void Pause() override;
  void DiscardTypeAhead() override;
  void AwaitKey() override;

 private:
  void TakeKeyboard();
  void GiveBackKeyboard();

  std::FILE* screen_;
  int keyboard_;
  bool raw_ = false;
  struct termios before_ {};
  std::unique_ptr<TerminationSignals> signals_;
  std::unique_ptr<TerminalRescue> rescue_;
};

}  // namespace bramble
