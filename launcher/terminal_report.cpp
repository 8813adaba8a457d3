#include "launcher/terminal_report.h"

#include <cerrno>
#include <termios.h>
#include <time.h>

namespace bramble {

void TerminalReportSink::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), screen_);
  std::fflush(screen_);
}

// The terminal is in its ordinary (cooked) mode here, where LF alone starts
// a new line at the left.
void TerminalReportSink::LineEnd() { Write("\n"); }

void TerminalReportSink::Pause() {
  struct timespec rest {0, 300'000'000};
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

void TerminalReportSink::DiscardTypeAhead() {
  if (::isatty(keyboard_) == 1) ::tcflush(keyboard_, TCIFLUSH);
}

void TerminalReportSink::AwaitKey() {
  if (::isatty(keyboard_) != 1) return;
  struct termios before {};
  if (::tcgetattr(keyboard_, &before) != 0) return;
  // One key, without Enter and without an echo.
  struct termios single = before;
  single.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  if (::tcsetattr(keyboard_, TCSANOW, &single) != 0) return;
  unsigned char key = 0;
  while (::read(keyboard_, &key, 1) < 0 && errno == EINTR) {
  }
  ::tcsetattr(keyboard_, TCSANOW, &before);
}

}  // namespace bramble
