#include "launcher/terminal_report.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "common/key_decoder.h"

namespace bramble {

namespace {

constexpr int kLongestKeyWaitMilliseconds = 100;

}  // namespace

TerminalReportSink::~TerminalReportSink() { GiveBackKeyboard(); }

void TerminalReportSink::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), screen_);
  std::fflush(screen_);
}

// The terminal is in its ordinary output mode throughout, where LF alone
// starts a new line at the left.
void TerminalReportSink::LineEnd() { Write("\n"); }

void TerminalReportSink::Pause() {
  TakeKeyboard();  // keys pressed during the pause are not echoed
  struct timespec rest {
    0, 300'000'000
  };
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    if (PendingTermination() != 0) return;
  }
}

void TerminalReportSink::DiscardTypeAhead() {
  if (::isatty(keyboard_) == 1) ::tcflush(keyboard_, TCIFLUSH);
}

void TerminalReportSink::AwaitKey() {
  TakeKeyboard();
  if (!raw_) return;
  KeyAssembler keys;
  while (PendingTermination() == 0) {
    // Never blocked for long: a signal that lands between the look above and
    // the poll is seen within the longest wait. While part of an escape
    // sequence waits, its rest may still come until the deadline.
    pollfd ready{keyboard_, POLLIN, 0};
    const int result = ::poll(&ready, 1, keys.WaitMilliseconds(SteadySeconds(), kLongestKeyWaitMilliseconds));
    if (result < 0) {
      if (errno == EINTR) continue;  // a signal: looked at above
      break;
    }
    if (result > 0) {
      if ((ready.revents & POLLIN) == 0) break;  // the terminal is gone
      char bytes[64];
      const ssize_t count = ::read(keyboard_, bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      keys.Add(std::string_view(bytes, static_cast<std::size_t>(count)), SteadySeconds());
    }
    if (!keys.Next(SteadySeconds()).empty()) break;
  }
  GiveBackKeyboard();
}

void TerminalReportSink::TakeKeyboard() {
  if (raw_ || ::isatty(keyboard_) != 1 || ::tcgetattr(keyboard_, &before_) != 0) return;
  // The signals are caught before the modes change, so that no way out
  // leaves the terminal raw.
  signals_ = std::make_unique<TerminationSignals>();
  rescue_ = std::make_unique<TerminalRescue>(keyboard_, before_);
  struct termios raw = before_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(keyboard_, TCSANOW, &raw) != 0) {
    rescue_.reset();
    signals_.reset();
    return;
  }
  raw_ = true;
}

void TerminalReportSink::GiveBackKeyboard() {
  if (!raw_) return;
  ::tcsetattr(keyboard_, TCSANOW, &before_);
  raw_ = false;
  rescue_.reset();
  signals_.reset();
}

}  // namespace bramble
