#include "common/plain_failure_report.h"

#include <poll.h>
#include <termios.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/failure.h"
#include "common/termination_signals.h"

namespace bramble {

namespace {

constexpr long kPauseNanoseconds = 500'000'000;
// The rest of a key's escape sequence comes within this after its first byte.
constexpr int kRestOfKeyMilliseconds = 50;
constexpr int kLookMilliseconds = 100;

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void Pause() {
  timespec rest{0, kPauseNanoseconds};
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

// The first termination signal waiting while they are blocked, or 0.
int PendingSignal(const sigset_t& watched) {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return 0;
  for (int number = 1; number < NSIG; ++number) {
    if (::sigismember(&watched, number) == 1 && ::sigismember(&pending, number) == 1) return number;
  }
  return 0;
}

// Reads one key press: its first bytes, and whatever of its sequence follows
// at once. Ends early, with `signal_number` set, when a termination signal
// comes first, and when the terminal is gone.
void AwaitKey(int keyboard, const sigset_t& watched, int& signal_number) {
  for (;;) {
    if ((signal_number = PendingSignal(watched)) != 0) return;
    pollfd ready{keyboard, POLLIN, 0};
    const int result = ::poll(&ready, 1, kLookMilliseconds);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0 || (result > 0 && (ready.revents & POLLIN) == 0)) return;  // the terminal is gone
    if (result == 0) continue;
    char bytes[64];
    if (::read(keyboard, bytes, sizeof bytes) <= 0) return;
    break;
  }
  for (;;) {
    pollfd ready{keyboard, POLLIN, 0};
    if (::poll(&ready, 1, kRestOfKeyMilliseconds) <= 0 || (ready.revents & POLLIN) == 0) return;
    char bytes[64];
    if (::read(keyboard, bytes, sizeof bytes) <= 0) return;
  }
}

// The "Out of memory" report made ready.
struct PreparedReport {
  char line[128] = {};
  std::size_t size = 0;
  int exit_code = 0;
  void (*first)() = nullptr;
};
PreparedReport prepared;
std::atomic<bool> exit_means_out_of_memory = false;

extern "C" void ReportInsteadOfExit() {
  if (exit_means_out_of_memory.exchange(false)) EndWithOutOfMemoryReport();
}

void Append(std::string_view text) {
  const std::size_t room = sizeof prepared.line - 1 - prepared.size;
  const std::size_t size = std::min(room, text.size());
  std::memcpy(prepared.line + prepared.size, text.data(), size);
  prepared.size += size;
}

}  // namespace

void WritePlainFailureReport(std::string_view line, int screen, int keyboard) {
  WriteAll(screen, "\r\n");
  WriteAll(screen, line);
  WriteAll(screen, "\r\n\r\nHit any key to return to system");
  struct termios before {};
  const bool terminal = ::isatty(keyboard) == 1 && ::tcgetattr(keyboard, &before) == 0;
  if (!terminal) {
    Pause();
    WriteAll(screen, "\r\n");
    return;
  }
  // The termination signals wait, blocked, until the terminal has its modes
  // back; the pause's keys are not echoed.
  const sigset_t watched = TerminationSignalSet();
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &watched, &old_mask);
  struct termios raw = before;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  const bool made_raw = ::tcsetattr(keyboard, TCSANOW, &raw) == 0;
  Pause();
  ::tcflush(keyboard, TCIFLUSH);
  int signal_number = 0;
  if (made_raw) AwaitKey(keyboard, watched, signal_number);
  ::tcsetattr(keyboard, TCSANOW, &before);
  WriteAll(screen, "\r\n");
  if (signal_number != 0) {
    // Its default action now, whatever handler was set for it.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &by_default, nullptr);
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

void PrepareOutOfMemoryReport(std::string_view module_name, int exit_code, void (*first)(),
                              std::source_location where) {
  prepared.size = 0;
  Append(MessageText(ErrorText::OutOfMemory));
  Append(" in module ");
  const std::string_view name = module_name.substr(0, 8);
  Append(name);
  Append(std::string_view("        ", 8 - name.size()));
  Append(" at address ");
  char address[kFailureAddressSize];
  WriteFailureAddress(where, address);
  Append(address);
  prepared.exit_code = exit_code;
  prepared.first = first;
  static const bool registered = std::atexit(ReportInsteadOfExit) == 0;
  (void)registered;
}

void EndWithOutOfMemoryReport() {
  exit_means_out_of_memory = false;
  if (prepared.first != nullptr) prepared.first();
  WritePlainFailureReport(std::string_view(prepared.line, prepared.size));
  ::_exit(prepared.exit_code);
}

ExitMeansOutOfMemory::ExitMeansOutOfMemory() { exit_means_out_of_memory = true; }

ExitMeansOutOfMemory::~ExitMeansOutOfMemory() { exit_means_out_of_memory = false; }

}  // namespace bramble
