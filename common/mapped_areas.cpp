#include "common/mapped_areas.h"

#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

#include "common/file_system.h"
#include "common/scoped_signal_action.h"

namespace bramble {

struct MappedAreaSlot {
  std::uint8_t* start = nullptr;  // nullptr: no area the handler knows
  std::size_t size = 0;
  MappedAreaOwner* owner = nullptr;  // nullptr: a free slot
  volatile std::sig_atomic_t lost = 0;
};

namespace {

// More than the files a program ever holds mapped at once.
constexpr std::size_t kMappedAreas = 16;
MappedAreaSlot mapped_areas[kMappedAreas];
// The handler's own action, set once for the whole process (the one from
// before comes back at its exit).
const ScopedSignalAction* bus_action = nullptr;
std::uintptr_t page_size = 4096;

extern "C" void OnBusError(int signal_number, siginfo_t* info, void* context) {
  if (info != nullptr) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappedAreaSlot& area : mapped_areas) {
      const auto start = reinterpret_cast<std::uintptr_t>(area.start);
      if (area.start == nullptr || address < start || address - start >= area.size) continue;
      void* lost = reinterpret_cast<void*>(address & ~(page_size - 1));
      if (::mmap(lost, page_size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
          MAP_FAILED) {
        break;
      }
      area.lost = 1;
      mapped_page_lost = 1;
      return;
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

void CatchBusErrors() {
  static const ScopedSignalAction action = [] {
    page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return ScopedSignalAction(SIGBUS, OnBusError);
  }();
  bus_action = &action;
}

}  // namespace

bool MappedArea::Take(MappedAreaOwner& owner) {
  if (slot_ != nullptr) return true;
  for (MappedAreaSlot& slot : mapped_areas) {
    if (slot.owner == nullptr) {
      slot.owner = &owner;
      slot_ = &slot;
      CatchBusErrors();
      return true;
    }
  }
  return false;
}

void MappedArea::Cover(std::uint8_t* start, std::size_t size) {
  // The handler sees no area while its bounds change, and a fault needs a
  // touch, which none of this is.
  slot_->start = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot_->size = size;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot_->start = start;
}

void MappedArea::Release() {
  if (slot_ == nullptr) return;
  slot_->start = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot_->size = 0;
  slot_->lost = 0;
  slot_->owner = nullptr;
  slot_ = nullptr;
}

void DropLostMappings() {
  for (MappedAreaSlot& area : mapped_areas) {
    if (area.lost != 0 && area.owner != nullptr) area.owner->DropMapping();
  }
  mapped_page_lost = 0;
}

}  // namespace bramble
