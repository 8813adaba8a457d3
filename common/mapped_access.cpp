#include "common/mapped_access.h"

#include <unistd.h>

#include <atomic>

#include "common/failure.h"
#include "common/scoped_signal_action.h"

namespace bramble {
namespace mapped_access {

constinit thread_local MappedTouch* current = nullptr;
constinit thread_local volatile std::sig_atomic_t writing = 0;

namespace {

// The action from before the handler's, set once for the whole process (it
// comes back at the process's exit).
const ScopedSignalAction* bus_action = nullptr;

extern "C" void OnBusError(int signal_number, siginfo_t* info, void* context) {
  if (info != nullptr) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappedTouch* touch = current; touch != nullptr; touch = touch->outer) {
      if (address >= touch->start && address < touch->end) siglongjmp(touch->jump, 1);
    }
  }
  // A fault of no mapped file: whoever handled it before, or the default
  // action when the faulting instruction runs again.
  struct sigaction previous {};
  previous.sa_handler = SIG_DFL;
  if (bus_action != nullptr) previous = bus_action->previous();
  ::sigaction(SIGBUS, &previous, nullptr);
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal_number, info, context);
  }
}

}  // namespace

void Begin(MappedTouch& touch, const void* start, std::size_t size) {
  // SA_NODEFER: the jump leaves the handler without restoring the mask, so
  // SIGBUS must not be blocked while it runs, or the next fault would end
  // the process.
  static const ScopedSignalAction action(SIGBUS, OnBusError, SA_NODEFER);
  bus_action = &action;
  touch.start = reinterpret_cast<std::uintptr_t>(start);
  touch.end = touch.start + size;
  touch.outer = current;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  current = &touch;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void FailLostPage(MappedTouch& touch) {
  const bool wrote = writing != 0;
  End(touch);
  Fail(wrote ? ErrorText::DiskFull : ErrorText::InputPastEndOfFile);
}

}  // namespace mapped_access
}  // namespace bramble
