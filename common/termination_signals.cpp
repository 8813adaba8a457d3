#include "common/termination_signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

namespace bramble {

namespace {

// SIGPIPE is left out: the programs ignore it for their whole life.
constexpr int kTerminationSignals[] = {SIGTERM,   SIGHUP,  SIGINT, SIGALRM, SIGUSR1,  SIGUSR2,
                                       SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT};
// SIGXFSZ is left out: the programs ignore it for their whole life.
constexpr int kCoreDumpSignals[] = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                    SIGFPE,  SIGSEGV, SIGXCPU, SIGSYS};

template <typename Visit>
void ForEachTerminationSignal(Visit visit) {
  for (const int signal_number : kTerminationSignals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) visit(signal_number);
}

volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t passed_on_to = 0;  // a process group, or 0
int termination_depth = 0;

extern "C" void NoteTerminationSignal(int signal_number) {
  pending_signal = signal_number;
  const pid_t group = passed_on_to;
  if (group > 0) {
    const int saved_errno = errno;
    ::kill(-group, signal_number);
    ::kill(-group, SIGCONT);  // a stopped program could not end
    errno = saved_errno;
  }
}

// What a core-dump signal's handler puts back; `armed` is set last.
struct Rescue {
  int terminal = -1;
  struct termios modes {};
  char reset[255] = {};
  std::size_t reset_size = 0;
  volatile std::sig_atomic_t armed = 0;
};
Rescue rescue;

extern "C" void RescueTerminal(int signal_number, siginfo_t*, void*) {
  if (rescue.armed != 0) {
    rescue.armed = 0;
    if (rescue.reset_size > 0) {
      [[maybe_unused]] const ssize_t written = ::write(rescue.terminal, rescue.reset, rescue.reset_size);
    }
    ::tcsetattr(rescue.terminal, TCSANOW, &rescue.modes);
  }
  // The default action, as soon as this handler returns: a fault raised by
  // an instruction would come again; a signal sent from outside would not.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

void CatchCoreDumpSignals() {
  static const bool caught = [] {
    for (const int signal_number : kCoreDumpSignals) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_sigaction = RescueTerminal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_SIGINFO;
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)caught;
}

}  // namespace

sigset_t TerminationSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  ForEachTerminationSignal([&](int signal_number) { sigaddset(&set, signal_number); });
  return set;
}

TerminationSignals::TerminationSignals() {
  if (termination_depth++ > 0) return;
  pending_signal = 0;
  // No SA_RESTART: a call that waits (a read, a sleep, a poll) ends with
  // EINTR, and every wait looks at the pending signal when it does, so a
  // call that might never return cannot hold the signal off.
  std::size_t next = 0;
  ForEachTerminationSignal([&](int signal_number) {
    if (next < actions_.size()) actions_[next++].emplace(signal_number, NoteTerminationSignal);
  });
}

// The earlier actions come back in the reverse order; then nothing is noted
// any more.
TerminationSignals::~TerminationSignals() {
  if (--termination_depth > 0) return;
  for (auto action = actions_.rbegin(); action != actions_.rend(); ++action) action->reset();
  pending_signal = 0;
}

int PendingTermination() { return pending_signal; }

void CheckTermination() {
  if (pending_signal != 0) throw TerminationRequested(pending_signal);
}

void EndBySignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

namespace {

// The signals that end a process and that TerminationSignals leaves alone:
// the keyboard's quit, the two the programs ignore for themselves, and those
// that dump core.
constexpr int kAlsoPassedOn[] = {SIGQUIT, SIGPIPE, SIGXFSZ, SIGILL,  SIGTRAP, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGSEGV, SIGXCPU, SIGSYS};

bool Ignored(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_IGN;
}

// Sent by another process (kill, sigqueue, tgkill: codes of 0 and below), or
// raised by a fault of this process's own.
extern "C" void PassOnSignal(int signal_number, siginfo_t* info, void*) {
  NoteTerminationSignal(signal_number);
  if (info != nullptr && info->si_code > 0 && signal_number != SIGPIPE && signal_number != SIGXFSZ) {
    // A fault would come again: the default action, once this returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
    ::raise(signal_number);
  }
}

}  // namespace

sigset_t PassedOnSignalSet() {
  sigset_t set = TerminationSignalSet();
  for (const int signal_number : kAlsoPassedOn) sigaddset(&set, signal_number);
  return set;
}

TerminationsPassedOn::TerminationsPassedOn(pid_t group) {
  passed_on_to = group;
  std::size_t next = 0;
  // SIGINT is among the termination signals, but while a program runs it is
  // the launcher's own (ScopedSignalAction in the runner) and so set here too.
  auto pass_on = [&](int signal_number) {
    if (!Ignored(signal_number) || signal_number == SIGPIPE || signal_number == SIGXFSZ) {
      actions_[next++].emplace(signal_number, PassOnSignal);
    }
  };
  pass_on(SIGINT);
  for (const int signal_number : kAlsoPassedOn) pass_on(signal_number);
}

TerminationsPassedOn::~TerminationsPassedOn() {
  for (auto action = actions_.rbegin(); action != actions_.rend(); ++action) action->reset();
  passed_on_to = 0;
  if (termination_depth == 0) pending_signal = 0;
}

TerminalRescue::TerminalRescue(int terminal, const struct termios& modes) {
  CatchCoreDumpSignals();
  rescue.armed = 0;
  rescue.terminal = terminal;
  rescue.modes = modes;
  rescue.reset_size = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  rescue.armed = 1;
}

void TerminalRescue::SetReset(std::string_view reset) {
  rescue.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  rescue.reset_size = std::min(reset.size(), sizeof rescue.reset);
  std::copy_n(reset.data(), rescue.reset_size, rescue.reset);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  rescue.armed = 1;
}

TerminalRescue::~TerminalRescue() { rescue.armed = 0; }

void IgnoreFileSizeAndPipeSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace bramble
