// A signal's action for as long as an object lives: the action it had before
// comes back when the object goes.
#pragma once

#include <csignal>

namespace bramble {

class ScopedSignalAction {
 public:
  // Sets `handler` (a function, SIG_IGN or SIG_DFL) with an empty mask and
  // `flags`.
  ScopedSignalAction(int signal_number, void (*handler)(int), int flags = 0);
  // Sets a handler that takes the signal's information (SA_SIGINFO is added).
  ScopedSignalAction(int signal_number, void (*handler)(int, siginfo_t*, void*), int flags = 0);
  ~ScopedSignalAction();
  ScopedSignalAction(const ScopedSignalAction&) = delete;
  ScopedSignalAction& operator=(const ScopedSignalAction&) = delete;

  // False when the system refused the action (a signal that cannot be
  // caught); nothing is restored then.
  bool installed() const { return installed_; }
  // The action the signal had before.
  const struct sigaction& previous() const { return previous_; }

 private:
  void Install(const struct sigaction& action);

  int signal_number_;
  bool installed_ = false;
  struct sigaction previous_ {};
};

}  // namespace bramble
