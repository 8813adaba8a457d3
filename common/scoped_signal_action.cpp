/*
 * Swaps a signal's action in the constructor, through Install, and puts the saved one back in the
 * destructor.
 */
#include "common/scoped_signal_action.h"

namespace bramble {

ScopedSignalAction::ScopedSignalAction(int signal_number, void (*handler)(int), int flags)
    : signal_number_(signal_number) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  Install(action);
}

ScopedSignalAction::ScopedSignalAction(int signal_number, void (*handler)(int, siginfo_t*, void*), int flags)
    : signal_number_(signal_number) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags | SA_SIGINFO;
  Install(action);
}

void ScopedSignalAction::Install(const struct sigaction& action) {
  installed_ = ::sigaction(signal_number_, &action, &previous_) == 0;
}

ScopedSignalAction::~ScopedSignalAction() {
  // After a refused install previous_ was never filled in, and restoring it would set an all-zero
  // action, which means the default one.
  if (installed_) ::sigaction(signal_number_, &previous_, nullptr);
}

}  // namespace bramble
