// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT), caught
// for as long as a program holds the terminal, so that it can give the
// terminal back before it ends.
#pragma once

#include <array>
#include <exception>
#include <optional>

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

// While alive, a termination signal is only noted: blocking calls return
// early (EINTR) and PendingTermination tells which signal came. Made before
// ncurses starts, so that ncurses keeps its own hands off these signals.
// The earlier handling comes back when it goes. One at a time.
class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::array<std::optional<ScopedSignalAction>, 3> actions_;
};

// The signal noted since the last TerminationSignals was made, or 0.
int PendingTermination();

// Throws TerminationRequested when a termination signal has been noted.
void CheckTermination();

// For the whole life of a program: a file-size limit and a closed pipe make
// the calls fail (EFBIG, EPIPE), so the failure report follows instead of
// the end of the process.
void IgnoreFileSizeAndPipeSignals();

}  // namespace bramble
