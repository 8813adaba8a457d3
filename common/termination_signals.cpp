#include "common/termination_signals.h"

#include <csignal>
#include <iterator>

namespace bramble {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile std::sig_atomic_t pending_signal = 0;

extern "C" void NoteTerminationSignal(int signal_number) { pending_signal = signal_number; }

}  // namespace

TerminationSignals::TerminationSignals() {
  pending_signal = 0;
  // No SA_RESTART: a call that waits (a read, a sleep, a poll) ends with
  // EINTR, and every wait looks at the pending signal when it does, so a
  // call that might never return cannot hold the signal off.
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    actions_[i].emplace(kTerminationSignals[i], NoteTerminationSignal);
  }
}

// The earlier actions come back, in the reverse order, with the members.
TerminationSignals::~TerminationSignals() = default;

int PendingTermination() { return pending_signal; }

void CheckTermination() {
  if (pending_signal != 0) throw TerminationRequested(pending_signal);
}

void IgnoreFileSizeAndPipeSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace bramble
