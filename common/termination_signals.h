// The signals whose default ends a program, and what the programs do about
// them, so that none of them leaves the terminal raw or a program behind:
// - Those that only end a program (SIGTERM, SIGHUP, SIGINT, SIGALRM,
//   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the
//   real-time signals) are caught for as long as a program holds the
//   terminal and noted; the program unwinds, gives the terminal back, and
//   then ends by the same signal.
// - Those that end it with a core dump (SIGQUIT, SIGILL, SIGTRAP, SIGABRT,
//   SIGBUS, SIGFPE, SIGSEGV, SIGXCPU, SIGSYS) are not held off: the state
//   they record must be the one they found. Their handler only puts the
//   terminal's modes back and writes the screen's reset bytes, as far as a
//   signal handler may, and the default action follows at once.
// SIGKILL and SIGSTOP cannot be caught; SIGPIPE and SIGXFSZ are ignored
// (IgnoreFileSizeAndPipeSignals), so that the failed call is reported.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <exception>
#include <optional>
#include <string_view>

#include "common/failure_report.h"
#include "common/scoped_signal_action.h"

namespace bramble {

// A termination signal arrived. Thrown from the next call that looks, so the
// stack unwinds and every file closes whole; main restores the terminal and
// then ends the process by the same signal. No failure report is written.
class TerminationRequested : public std::exception, public EndsWithoutReport {
 public:
  explicit TerminationRequested(int signal_number) : signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }
  const char* what() const noexcept override { return "ended by a signal"; }

 private:
  int signal_number_;
};

// The signals that end a process without a core dump and can be caught.
sigset_t TerminationSignalSet();

// While alive, a termination signal is only noted: blocking calls return
// early (EINTR) and PendingTermination tells which signal came. Made before
// ncurses starts, so that ncurses keeps its own hands off these signals.
// The earlier handling comes back when the outermost one goes; one made
// while another lives changes nothing and keeps what was noted.
class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  // The fixed signals and the real-time ones, at most 64 in all.
  std::array<std::optional<ScopedSignalAction>, 64> actions_;
};

// The signal noted while the outermost TerminationSignals lives, or 0.
int PendingTermination();

// Throws TerminationRequested when a termination signal has been noted.
void CheckTermination();

// Ends the process by `signal_number` as its default action would, once
// everything has been put back; exit status 128 + the number where it cannot.
[[noreturn]] void EndBySignal(int signal_number);

// While alive (a program the launcher runs, in the process group `group`):
// every signal whose default would end the process and that is not ignored
// is noted and passed on to `group`, with a SIGCONT so that a stopped
// program can end. That is the termination signals above, and SIGINT,
// SIGQUIT, SIGPIPE, SIGXFSZ and the core-dump signals as well, when another
// process sends them (a fault of the process itself still ends it at once,
// after it has been passed on). PassedOnSignalSet holds them all, to be
// blocked while the group is being made. Where no TerminationSignals lives,
// what was noted is forgotten when this goes. One at a time.
class TerminationsPassedOn {
 public:
  explicit TerminationsPassedOn(pid_t group);
  ~TerminationsPassedOn();
  TerminationsPassedOn(const TerminationsPassedOn&) = delete;
  TerminationsPassedOn& operator=(const TerminationsPassedOn&) = delete;

 private:
  std::array<std::optional<ScopedSignalAction>, 16> actions_;
};

// Every signal TerminationsPassedOn passes on.
sigset_t PassedOnSignalSet();

// While alive, a signal that ends the process with a core dump first writes
// the reset bytes (SetReset, at most 255) to `terminal` and sets `modes` on
// it again.
// The handlers are set once, for the whole process, on every such signal
// whose action is still the default when the first rescue is made (so
// before the file layer's SIGBUS handler, which passes a fault of no mapped
// file on to them). One at a time.
class TerminalRescue {
 public:
  TerminalRescue(int terminal, const struct termios& modes);
  ~TerminalRescue();
  void SetReset(std::string_view reset);
  TerminalRescue(const TerminalRescue&) = delete;
  TerminalRescue& operator=(const TerminalRescue&) = delete;
};

// For the whole life of a program: a file-size limit and a closed pipe make
// the calls fail (EFBIG, EPIPE), so the failure report follows instead of
// the end of the process.
void IgnoreFileSizeAndPipeSignals();

}  // namespace bramble
